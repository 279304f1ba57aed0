#pragma once

#include <QString>

class QApplication;

// The application title: the caption of the error box. Kept out of window captions on
// purpose, since Qt would append an application display name to every window title.
inline const QString applicationTitle =
    QStringLiteral("Quintalvora > Prepara base de dados para cópia");

// The classic Windows look for every control and dialog, Qt's own texts in Portuguese
// (QtTranslation.h), and the application icon.
void configureApplication(QApplication& application);
