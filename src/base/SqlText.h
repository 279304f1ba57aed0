#pragma once

#include <QString>

// The text as an SQL string literal: in single quotes, each single quote inside doubled.
QString sqlLiteral(const QString& text);

// A name read from the system tables, as a statement of the database's dialect must write it:
// quoted in dialect 3 (each double quote inside doubled), so reserved words and names in any
// case work too; dialect 1 has no quoted names.
QString sqlIdentifier(const QString& name, unsigned short dialect);
