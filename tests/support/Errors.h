#pragma once

#include "Error.h"

#include <QTest>

// The statement throws an Error of the given kind (the test fails naming what came instead).
#define PREPARA_VERIFY_THROWS(errorKind, statement)                                           \
    do {                                                                                      \
        try {                                                                                 \
            statement;                                                                        \
            QFAIL("no error thrown by " #statement);                                          \
        } catch (const Error& thrown_) {                                                      \
            QVERIFY2(thrown_.kind() == (errorKind), qPrintable(QStringLiteral("kind %1: %2")  \
                                                                   .arg(int(thrown_.kind()))  \
                                                                   .arg(thrown_.message()))); \
        }                                                                                     \
    } while (false)
