#pragma once

class QCoreApplication;

// Qt's own texts in Brazilian Portuguese: what Qt itself writes in the window (the log's and
// the path box's right-click menus, "Copiar", "Selecionar tudo"), whatever language the
// system speaks, as the tool's own texts are. Qt's translation (qtbase_pt_BR.qm) is looked for
// in the "translations" folder beside the executable first, where the Windows folder and the
// build put it, then in Qt's own translations folder (Debian: qt6-translations-l10n). Without
// either, Qt's texts stay English. Once per application; a second call does nothing.
void installQtTranslation(QCoreApplication& application);
