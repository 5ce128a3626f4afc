#include "host/window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>
#include <utility>

#include "host/config.h"

namespace vel::host {

namespace {

const char* kCaption = "Veltrano WSDL";

QString toQ(const std::string& s) { return QString::fromStdString(s); }
std::string fromQ(const QString& s) { return s.toStdString(); }

}  // namespace

int parsePort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    // Same wording as the usual text-to-integer conversion error, so an empty box reads
    // "'' is not a valid integer value".
    if (!ok) throw std::runtime_error("'" + fromQ(text) + "' is not a valid integer value");
    if (port < 1 || port > 65535)
        throw std::runtime_error("Port " + std::to_string(port) + " is out of range (1 to 65535)");
    return port;
}

TF_Veltrano::TF_Veltrano(std::string configPath, ServerControl& server, UrlOpener openUrl,
                         ErrorReporter reportError, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      configPath_(std::move(configPath)),
      server_(server),
      openUrl_(std::move(openUrl)),
      reportError_(std::move(reportError)) {
    setObjectName("F_Veltrano");
    setWindowTitle(kCaption);
    setFixedSize(kClientWidth, kClientHeight);

    auto makeButton = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    auto makeLabel = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto makeEdit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        return e;
    };

    // Created in the order they appear on the window, which is also the tab order.
    buttonStart_ = makeButton("ButtonStart", "Start");
    buttonStop_ = makeButton("ButtonStop", "Stop");
    label1_ = makeLabel("Label1", "Port");
    editPort_ = makeEdit("EditPort", "8081");  // design value, replaced from the file below
    lblDatabase_ = makeLabel("LBLDatabase", "Database");
    edtDatabase_ = makeEdit("EDTDatabase", {});
    lblUser_ = makeLabel("LBLUser", QString::fromUtf8("Usu\xC3\xA1rio"));
    edtUser_ = makeEdit("EDTUser", {});
    lblSenha_ = makeLabel("LBLSenha", "Senha");
    edtSenha_ = makeEdit("EDTSenha", {});
    edtSenha_->setEchoMode(QLineEdit::Password);
    // Shown as '*' on every platform rather than the style's own dot.
    edtSenha_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    buttonOpenBrowser_ = makeButton("ButtonOpenBrowser", "Open Browser");

    label1_->setBuddy(editPort_);
    lblDatabase_->setBuddy(edtDatabase_);
    lblUser_->setBuddy(edtUser_);
    lblSenha_->setBuddy(edtSenha_);

    // One column, top to bottom. Each label sits close above its box; the groups are spaced.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);
    column->addWidget(buttonStart_);
    column->addSpacing(6);
    column->addWidget(buttonStop_);
    for (auto [label, edit] : {std::pair{label1_, editPort_}, std::pair{lblDatabase_, edtDatabase_},
                               std::pair{lblUser_, edtUser_}, std::pair{lblSenha_, edtSenha_}}) {
        column->addSpacing(10);
        column->addWidget(label);
        column->addSpacing(2);
        column->addWidget(edit);
    }
    column->addStretch(1);
    column->addWidget(buttonOpenBrowser_);
    // The layout must not grow the window past its fixed size.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Every value is replaced, an absent one by empty text: without a file the port box is
    // empty rather than showing the design value.
    const ServerConfig cfg = loadServerConfig(configPath_);
    editPort_->setText(toQ(cfg.port));
    edtDatabase_->setText(toQ(cfg.database));
    edtUser_->setText(toQ(cfg.user));
    edtSenha_->setText(toQ(cfg.password));

    QObject::connect(buttonStart_, &QPushButton::clicked, this, [this] { buttonStartClick(); });
    QObject::connect(buttonStop_, &QPushButton::clicked, this, [this] { buttonStopClick(); });
    QObject::connect(buttonOpenBrowser_, &QPushButton::clicked, this, [this] { buttonOpenBrowserClick(); });

    // The server's state can change without the window knowing (a failed start, the program
    // stopping it), so the controls follow it on a short timer as well as after each button.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(kIdleIntervalMs);
    QObject::connect(idleTimer_, &QTimer::timeout, this, [this] { updateControls(); });
    idleTimer_->start();
    updateControls();
}

TF_Veltrano::~TF_Veltrano() = default;

void TF_Veltrano::reportError(const QString& text) {
    if (reportError_)
        reportError_(text);
    else
        QMessageBox::critical(this, kCaption, text);
}

bool TF_Veltrano::startServer() {
    if (server_.isActive()) return true;
    try {
        server_.start(parsePort(editPort_->text()));
        return true;
    } catch (const std::exception& e) {
        reportError(QString::fromStdString(e.what()));
        return false;
    }
}

void TF_Veltrano::buttonStartClick() {
    // The file is written first, so a bad port still leaves the typed values saved; a file
    // that cannot be written stops here, before the server starts.
    ServerConfig cfg;
    cfg.port = fromQ(editPort_->text());
    cfg.database = fromQ(edtDatabase_->text());
    cfg.user = fromQ(edtUser_->text());
    cfg.password = fromQ(edtSenha_->text());
    try {
        saveServerConfig(configPath_, cfg);
    } catch (const std::exception& e) {
        reportError(QString::fromStdString(e.what()));
        updateControls();
        return;
    }
    startServer();
    updateControls();
}

void TF_Veltrano::buttonStopClick() {
    try {
        server_.stop();
    } catch (const std::exception& e) {
        reportError(QString::fromStdString(e.what()));
    }
    updateControls();
}

void TF_Veltrano::buttonOpenBrowserClick() {
    if (!startServer()) {
        updateControls();
        return;
    }
    updateControls();
    try {
        QUrl url;
        url.setScheme("http");
        url.setHost("localhost");
        url.setPort(parsePort(editPort_->text()));
        url.setPath("/");
        if (openUrl_)
            openUrl_(url);
        else
            QDesktopServices::openUrl(url);
    } catch (const std::exception& e) {
        reportError(QString::fromStdString(e.what()));
    }
}

void TF_Veltrano::updateControls() {
    const bool active = server_.isActive();
    buttonStart_->setEnabled(!active);
    buttonStop_->setEnabled(active);
    editPort_->setEnabled(!active);
    edtDatabase_->setEnabled(!active);
    edtUser_->setEnabled(!active);
    edtSenha_->setEnabled(!active);
}

}  // namespace vel::host
