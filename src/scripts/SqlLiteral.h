#pragma once

#include <QString>

// The text as an SQL string literal: in single quotes, each single quote inside doubled.
QString sqlLiteral(const QString& text);
