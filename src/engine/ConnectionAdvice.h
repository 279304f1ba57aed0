#pragma once

#include <QString>

class Error;
struct Target;

// What the operator can do about a connection failure, when the tool can tell from the
// engine's error codes (never its English words): a line of plain Portuguese after the
// connection failure entry, which keeps its own lines and the engine's text. Empty when the
// failure says nothing the operator could act on.
QString adviceFor(const Error& error, const Target& target);

// The Firebird release that writes an on-disk structure, as the operator reads it after "do"
// ("do Firebird 2.5", "de um Firebird mais novo que o 5.0").
QString firebirdOfStructure(int major, int minor);
