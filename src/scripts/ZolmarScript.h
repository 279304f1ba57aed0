#pragma once

#include "PreparationStep.h"
#include "RunClock.h"

// The 43 steps that anonymise a ZOLMAR management database.
Script zolmarScript(const QString& userResetPassword, const RunClock& clock = RunClock::system());

QString companyMasterStatement();  // step 1
QString establishmentName(const QDate& date, const QTime& time, const QString& timeSeparator);
QString establishmentStatement(const QString& name);  // step 2
