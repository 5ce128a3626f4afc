// The control window: port and ERP login boxes, Start / Stop / Open Browser.
//
// The window reads section "Server" of the configuration file into its boxes when it is
// created, writes the boxes back on Start, and drives the HTTP server through ServerControl.
// Every failure (a port that is not a number or out of range, a port in use, a configuration
// file that cannot be written) goes to the error reporter, by default a critical message box;
// the server then stays inactive.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "host/server_control.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QUrl;

namespace vel::host {

class TF_Veltrano : public QWidget {
public:
    // Opens a URL in the desktop's browser. Default: QDesktopServices::openUrl.
    using UrlOpener = std::function<void(const QUrl&)>;
    // Shows an error text to the operator. Default: QMessageBox::critical over the window.
    using ErrorReporter = std::function<void(const QString&)>;

    // Client area, fixed: the window cannot be resized.
    static constexpr int kClientWidth = 269;
    static constexpr int kClientHeight = 327;
    // How often the buttons and boxes are brought in line with the server's state.
    static constexpr int kIdleIntervalMs = 100;

    // `configPath` is the config.ini to read now and write on Start. `server` must outlive
    // the window; the window never stops it on its own (the program does that on exit).
    TF_Veltrano(std::string configPath, ServerControl& server, UrlOpener openUrl = {},
                ErrorReporter reportError = {}, QWidget* parent = nullptr);
    ~TF_Veltrano() override;

    // The button handlers, also callable directly.
    void buttonStartClick();
    void buttonStopClick();
    void buttonOpenBrowserClick();

    // Start enabled exactly when the server is inactive, Stop exactly when it is active, the
    // four boxes exactly when it is inactive. Runs on a timer and after every button.
    void updateControls();

    const std::string& configPath() const { return configPath_; }

private:
    // Starts the server on the port box's number unless it is already active. Returns false
    // (after reporting the error) when the port is not valid or the server cannot start.
    bool startServer();
    void reportError(const QString& text);

    std::string configPath_;
    ServerControl& server_;
    UrlOpener openUrl_;
    ErrorReporter reportError_;

    QPushButton* buttonStart_ = nullptr;
    QPushButton* buttonStop_ = nullptr;
    QLabel* label1_ = nullptr;
    QLineEdit* editPort_ = nullptr;
    QLabel* lblDatabase_ = nullptr;
    QLineEdit* edtDatabase_ = nullptr;
    QLabel* lblUser_ = nullptr;
    QLineEdit* edtUser_ = nullptr;
    QLabel* lblSenha_ = nullptr;
    QLineEdit* edtSenha_ = nullptr;
    QPushButton* buttonOpenBrowser_ = nullptr;
    QTimer* idleTimer_ = nullptr;
};

// Reads a port box's text the way the window does: a decimal integer, surrounding blanks
// allowed, from 1 to 65535. Throws std::runtime_error with the message for the error box.
int parsePort(const QString& text);

}  // namespace vel::host
