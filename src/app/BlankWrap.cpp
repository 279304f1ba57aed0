#include "BlankWrap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

namespace {

// The longest start of `text` no wider than `width`, a character at least, never half of a
// surrogate pair.
qsizetype fittingStart(const QString& text, const QFontMetrics& metrics, int width) {
    qsizetype length = 1;
    while (length < text.size() && metrics.horizontalAdvance(text.left(length + 1)) <= width)
        ++length;
    if (length < text.size() && text.at(length).isLowSurrogate())
        length += length > 1 ? -1 : 1;
    return length;
}

// Keeps the box's own label (whose text() the box reports) out of sight and shows the same
// text broken at blanks in a label of its own, in the same place of the box's grid. The
// lines are laid again when the box is shown, before the box sizes itself, on the screen it is
// shown on.
class BlankWrapper : public QObject {
public:
    BlankWrapper(QMessageBox& box, QLabel* own, QLabel* shown)
        : QObject(&box), box_(box), own_(own), shown_(shown) {
        box.installEventFilter(this);
        lay();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &box_ && event->type() == QEvent::Show)
            lay();
        return false;
    }

private:
    void lay() {
        const QScreen* screen = box_.screen() ? box_.screen() : QGuiApplication::primaryScreen();
        const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
        // What the box takes beside the text: its margins, the icon and the space after it,
        // the label's own margins (with a little to spare).
        int beside = 16;
        if (const QLayout* layout = box_.layout()) {
            const QMargins margins = layout->contentsMargins();
            beside += margins.left() + margins.right() +
                      qMax(0, box_.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
        }
        if (const auto* icon = box_.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            beside += icon->isHidden() ? 0 : icon->sizeHint().width();
        const QMargins label = shown_->contentsMargins();
        beside += label.left() + label.right() + 2 * shown_->margin() + qMax(0, shown_->indent());
        // The widths Qt gives a message box: no wider than half the screen (500 at most) while
        // its text can be wrapped, and never wider than the screen allows it, which Qt counts
        // without the window's frame.
        const int usual = qMin(screenWidth / 2, 500) - beside;
        const int frame = 24;
        const int largest =
            (screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000)) - frame - beside;
        QString text = own_->text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        shown_->setText(
            linesAtBlanks(text, shown_->fontMetrics(), qMax(usual, 120), qMax(largest, 120))
                .join(QLatin1Char('\n')));
    }

    QMessageBox& box_;
    QLabel* own_;
    QLabel* shown_;
};

}  // namespace

QStringList linesAtBlanks(const QString& text, const QFontMetrics& metrics, int width, int widest) {
    QStringList lines;
    const auto add = [&](QString line) {
        while (metrics.horizontalAdvance(line) > widest && line.size() > 1) {
            const qsizetype cut = fittingStart(line, metrics, widest);
            lines.append(line.left(cut));
            line = line.mid(cut);
        }
        lines.append(line);
    };
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        bool begun = false;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString longer = begun ? line + QLatin1Char(' ') + word : word;
            if (!begun || metrics.horizontalAdvance(longer) <= width) {
                line = longer;
                begun = true;
                continue;
            }
            add(line);
            line = word;
        }
        add(line);
    }
    return lines;
}

void wrapAtBlanks(QMessageBox& box) {
    auto* own = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int index = grid && own ? grid->indexOf(own) : -1;
    if (index < 0 || own->textFormat() == Qt::RichText ||
        (own->textFormat() == Qt::AutoText && Qt::mightBeRichText(own->text())))
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);

    auto* shown = new QLabel(&box);
    shown->setObjectName(QStringLiteral("lbl_Mensagem"));
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(false);
    shown->setAlignment(own->alignment());
    shown->setTextInteractionFlags(own->textInteractionFlags());
    shown->setContentsMargins(own->contentsMargins());
    shown->setMargin(own->margin());
    shown->setIndent(own->indent());
    shown->setSizePolicy(own->sizePolicy());
    grid->addWidget(shown, row, column, rows, columns);
    own->hide();
    new BlankWrapper(box, own, shown);
}
