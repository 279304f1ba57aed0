#pragma once

#include "PreparationStep.h"

#include <QString>

// The ZOLMAR script both sides run, with a fixed clock so the tool and the input file of
// isql-fb carry the same establishment name, character for character.
Script benchScript();

// The statements as an isql-fb input file: each followed by ";" and "COMMIT;", in WIN1252
// (isql-fb runs with -ch WIN1252, the tool's connection character set).
QByteArray isqlInput(const Script& script);
