#pragma once

#include "PreparationStep.h"

// The 9 steps that anonymise a PDV point-of-sale database.
Script pdvScript(const QString& pdvResetPassword);
