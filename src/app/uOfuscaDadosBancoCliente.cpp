#include "uOfuscaDadosBancoCliente.h"

#include "AnchorLayout.h"
#include "ClientLibrary.h"
#include "ConfirmDialog.h"
#include "DatabasePaths.h"
#include "ErrorDisplay.h"
#include "Patience.h"
#include "PdvScript.h"
#include "ProgressPanel.h"
#include "RadioGroup.h"
#include "RunSession.h"
#include "Settings.h"
#include "StopSignals.h"
#include "WindowFont.h"
#include "WindowGeometry.h"
#include "WindowView.h"
#include "X11Watch.h"
#include "ZolmarScript.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QWindow>

namespace {

// Sizes at 96 dots per inch; Qt's device-independent pixels scale them with the system.
const QSize clientSize(792, 616);
const QSize minimumOuterSize(800, 600);

std::shared_ptr<const ClientLibrary> loadClientLibrary() {
    const QString name = qEnvironmentVariable("PREPARA_BD_COPIA_FBCLIENT");
    return ClientLibrary::load(name.isEmpty() ? ClientLibrary::defaultName() : name);
}

void setInfoBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    widget->setPalette(palette);
}

// A speed button: clicked with the mouse only, never holding the focus.
QPushButton* speedButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

template <class Sender, class Signal>
void onEvent(Sender* sender, Signal signal, Tfrm_Ofusca_Dados* form,
             void (Tfrm_Ofusca_Dados::*handler)(QObject*)) {
    QObject::connect(sender, signal, form, [=] { handleEvent([=] { (form->*handler)(sender); }); });
}

}  // namespace

Tfrm_Ofusca_Dados::Tfrm_Ofusca_Dados() : Tfrm_Ofusca_Dados(loadClientLibrary()) {}

Tfrm_Ofusca_Dados::Tfrm_Ofusca_Dados(std::shared_ptr<const ClientLibrary> library)
    : QWidget(nullptr),
      mmo_Log(new QPlainTextEdit(this)),
      btnFechar(speedButton(QStringLiteral("Fechar"), this)),
      rg_Banco(new RadioGroup(QStringLiteral(" Banco de Dados "),
                              {QStringLiteral("ZOLMAR"), QStringLiteral("PDV")}, 2, this)),
      gbx_Caminho(new QGroupBox(QStringLiteral(" Caminho "), this)),
      edt_Caminho(new QLineEdit(gbx_Caminho)),
      sbr_Msg(new QStatusBar(this)),
      btnIniciar(speedButton(QStringLiteral("Executar"), this)),
      statusPanel_(new QLabel(sbr_Msg)),
      progress_(new ProgressPanel(this)),
      stopSignals_(new StopSignals(this)),
      session_(new RunSession(std::move(library))) {
    setUpWindow();
    connect(stopSignals_, &StopSignals::received, this,
            [this](int signal) { requestStop(StopSignals::exitCodeFor(signal)); });
    onEvent(btnFechar, &QPushButton::clicked, this, &Tfrm_Ofusca_Dados::btnFecharClick);
    onEvent(rg_Banco, &RadioGroup::itemClicked, this, &Tfrm_Ofusca_Dados::rg_BancoClick);
    onEvent(btnIniciar, &QPushButton::clicked, this, &Tfrm_Ofusca_Dados::btnIniciarClick);
}

Tfrm_Ofusca_Dados::~Tfrm_Ofusca_Dados() {
    // The program ends only once a run has ended, so a run under way here is one whose window
    // goes without the program's end (a test's): it stops as on a signal, with nobody to tell.
    stopForExit();
    delete session_;
    session_ = nullptr;
}

void Tfrm_Ofusca_Dados::setUpWindow() {
    setObjectName(QStringLiteral("frm_Ofusca_Dados"));
    setWindowTitle(QStringLiteral("Quintalvora Softwares > Prepara base de dados para cópia"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(clientSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(tahoma8(font()));

    rg_Banco->setObjectName(QStringLiteral("rg_Banco"));
    rg_Banco->setItemIndex(0);

    gbx_Caminho->setObjectName(QStringLiteral("gbx_Caminho"));
    edt_Caminho->setObjectName(QStringLiteral("edt_Caminho"));
    edt_Caminho->setReadOnly(true);
    edt_Caminho->setFocusPolicy(Qt::ClickFocus);  // selectable and copyable, not a tab stop
    setInfoBackground(edt_Caminho);
    auto* pathLayout = new AnchorLayout(gbx_Caminho, QSize(426, 41));
    using A = AnchorLayout;
    pathLayout->addWidget(edt_Caminho, QRect(9, 14, 410, 21), A::Left | A::Top | A::Right);

    mmo_Log->setObjectName(QStringLiteral("mmo_Log"));
    mmo_Log->setReadOnly(true);
    mmo_Log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmo_Log->setFocusPolicy(Qt::StrongFocus);
    mmo_Log->setTabChangesFocus(true);
    mmo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo_Log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setInfoBackground(mmo_Log);
    QPalette logPalette = mmo_Log->palette();
    logPalette.setColor(QPalette::Text, Qt::black);
    mmo_Log->setPalette(logPalette);
    mmo_Log->setFont(tahoma8(QApplication::font()));

    btnIniciar->setObjectName(QStringLiteral("btnIniciar"));
    btnFechar->setObjectName(QStringLiteral("btnFechar"));

    sbr_Msg->setObjectName(QStringLiteral("sbr_Msg"));
    sbr_Msg->setFont(QApplication::font("QStatusBar"));
    sbr_Msg->setSizeGripEnabled(true);
    statusPanel_->setObjectName(QStringLiteral("sbr_Msg_Panel"));
    statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sbr_Msg->addWidget(statusPanel_, 1);

    auto* layout = new AnchorLayout(this, clientSize);
    layout->addWidget(rg_Banco, QRect(8, 8, 345, 41), A::Left | A::Top);
    layout->addWidget(gbx_Caminho, QRect(360, 8, 426, 41), A::Left | A::Top | A::Right);
    layout->addWidget(mmo_Log, QRect(8, 55, 777, 485), A::Left | A::Top | A::Right | A::Bottom);
    layout->addWidget(btnIniciar, QRect(488, 547, 145, 44), A::Right | A::Bottom);
    layout->addWidget(btnFechar, QRect(640, 547, 145, 44), A::Right | A::Bottom);
    // How far the rewrite has got, only while it works: left of the buttons, above the status line.
    layout->addWidget(progress_, QRect(8, 547, 473, 44), A::Left | A::Right | A::Bottom);
    layout->addWidget(sbr_Msg, QRect(0, 597, 792, 19), A::Left | A::Right | A::Bottom);

    setTabOrder(mmo_Log, rg_Banco->item(0));
}

void Tfrm_Ofusca_Dados::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    // The minimum is an outer size. A window without a frame (no window manager) keeps its
    // created size as its floor, since 792 wide is then already the whole window.
    followFrame(this, [this](const QMargins& frame) {
        const QSize minimum = minimumOuterSize.shrunkBy(frame);
        setMinimumSize(frame.isNull() ? minimum.boundedTo(clientSize) : minimum);
    });
    centreOnScreen(this);
    // A window destroyed by another program can neither be seen nor closed any more: it
    // counts as a close request, so the program ends, after the run under way if any.
    watchForeignDestroy(this, [this] { close(); });
    handleEvent([this] { FormShow(this); });
}

void Tfrm_Ofusca_Dados::closeEvent(QCloseEvent* event) {
    // A close request during a run neither stops it nor is refused: it is remembered, and
    // the window closes once the run has ended.
    if (state_ != State::Idle) {
        state_ = State::Closing;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Tfrm_Ofusca_Dados::FormShow(QObject*) {
    rg_Banco->setItemIndex(0);
    rg_BancoClick(this);
    edt_Caminho->setFocus();
}

void Tfrm_Ofusca_Dados::rg_BancoClick(QObject*) {
    edt_Caminho->setText(
        ::databasePath(rg_Banco->itemIndex() == 0 ? DatabaseKind::Zolmar : DatabaseKind::Pdv));
}

void Tfrm_Ofusca_Dados::btnIniciarClick(QObject*) {
    // The run locks the button from its own thread; a click that came before it did waits for
    // the next run.
    if (state_ != State::Idle)
        return;
    const bool zolmar = rg_Banco->itemIndex() == 0;
    const Settings settings;
    userName_ = settings.userName();
    password_ = settings.databasePassword();
    resetPassword_ = zolmar ? settings.userResetPassword() : settings.pdvResetPassword();

    const QString question =
        zolmar ? QStringLiteral("Confirma execução do processo no banco de dados do ZOLMAR ?")
               : QStringLiteral("Confirma execução do processo no banco de dados do PDV ?");
    if (!confirma(this, question))
        return;
    if (zolmar)
        ExecutaProcessoPrincipal();
    else
        ExecutaProcessoPDV();
}

void Tfrm_Ofusca_Dados::btnFecharClick(QObject*) {
    close();
}

void Tfrm_Ofusca_Dados::ExecutaProcessoPrincipal() {
    startRun(zolmarScript(resetPassword_));
}

void Tfrm_Ofusca_Dados::ExecutaProcessoPDV() {
    startRun(pdvScript(resetPassword_));
}

void Tfrm_Ofusca_Dados::startRun(const Script& script) {
    view_ = std::make_shared<WindowView>(*this, edt_Caminho->text());
    if (session_->start({script, userName_, password_, view_},
                        [this](const RunEnd& end) { runFinished(end); }))
        state_ = State::Running;
}

void Tfrm_Ofusca_Dados::runFinished(const RunEnd& end) {
    // Everything the run told the window came before this, so the window is unlocked and the
    // status line reads "Fim de Processamento..." by now.
    const State state = state_;
    state_ = State::Idle;
    if (state == State::Stopping) {
        // Stopped from outside: the refused confirmation's error is nobody's business now.
        QApplication::exit(stopExitCode_);
        emit runEnded();
        return;
    }
    if (end.error)
        handleEvent([&] { std::rethrow_exception(end.error); });
    if (state == State::Closing)
        close();
    emit runEnded();
}

void Tfrm_Ofusca_Dados::requestStop(int exitCode) {
    if (state_ == State::Stopping)
        return;
    // An open question is answered no: the first one ends its click, the second one the run,
    // through its clean-up.
    if (QWidget* dialog = QApplication::activeModalWidget())
        dialog->close();
    if (state_ == State::Idle) {
        QApplication::exit(exitCode);
        return;
    }
    // The run's end, queued to this thread, exits as asked.
    state_ = State::Stopping;
    stopExitCode_ = exitCode;
    session_->requestStop();
}

void Tfrm_Ofusca_Dados::stopForExit() {
    if (!session_ || !session_->running())
        return;
    // Nothing may wait for the window's thread any more: it is the one waiting here.
    if (view_)
        view_->detach();
    session_->requestStop();
    session_->wait(Patiences::runCleanUpMs);
}

void Tfrm_Ofusca_Dados::setControlsLocked(bool locked) {
    for (QWidget* control : {static_cast<QWidget*>(btnIniciar), static_cast<QWidget*>(btnFechar),
                             static_cast<QWidget*>(mmo_Log), static_cast<QWidget*>(rg_Banco),
                             static_cast<QWidget*>(gbx_Caminho)})
        control->setEnabled(!locked);
}

void Tfrm_Ofusca_Dados::clearLog() {
    mmo_Log->clear();
}

void Tfrm_Ofusca_Dados::AdicionaLog(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    mmo_Log->appendPlainText(lines);
    // The newest line stays in sight.
    mmo_Log->verticalScrollBar()->setValue(mmo_Log->verticalScrollBar()->maximum());
}

void Tfrm_Ofusca_Dados::setStatusLine(const QString& text) {
    statusPanel_->setText(text);
}

void Tfrm_Ofusca_Dados::setBusyCursor(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool Tfrm_Ofusca_Dados::confirm(const QString& question) {
    return confirma(this, question);
}

void Tfrm_Ofusca_Dados::showProgress(const RunProgress& progress) {
    progress_->showPhase(progress.text, progress.done, progress.total);
}

void Tfrm_Ofusca_Dados::AtualizaTela() {
    // The window's thread handles every other event as it comes, the run's being elsewhere.
    raise();
    repaint();
}
