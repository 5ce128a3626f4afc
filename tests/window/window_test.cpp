// Control window, run offscreen: reading and writing config.ini, Start / Stop / Open Browser
// against a server that really listens, the enabling rules and the error reports.
#include <gtest/gtest.h>

#include "free_port.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/server_control.h"
#include "host/window.h"
#include "test_support.h"

namespace fs = std::filesystem;
using vel::host::ServerControl;
using vel::host::TF_Veltrano;

namespace {

// A listening TCP socket on all addresses; -1 when the port cannot be taken.
int listenOn(int port, std::string* error = nullptr) {
    // Failing to create the socket throws, while a failed bind or listen returns -1. SOCK_CLOEXEC
    // keeps the descriptor out of any program started through exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed first so the padding bytes of sockaddr_in are zero when passed to bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // All addresses, so canConnect, which dials the loopback address, reaches this socket.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 asks the kernel for any free port; boundPort then reads which one it chose.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The || short-circuits: listen runs only after bind succeeded, so errno on the next line
    // belongs to whichever call failed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
        // errno is copied before close, which could overwrite it.
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel actually bound, needed after binding port 0. The getsockname
// result is not checked; on failure addr stays zeroed and 0 is returned.
int boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

using vel::test::freePort;

// True when the TCP handshake completes on loopback. A listening socket completes it from its
// backlog even though nothing calls accept, so this answers "is something listening" rather than
// "does it serve".
bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Another program holding a port, so that the window's server finds it in use.
class PortHolder {
public:
    // listenOn(0) lets the kernel pick the port, so parallel runs do not collide on a fixed
    // number.
    PortHolder() : fd_(listenOn(0)), port_(boundPort(fd_)) {}
    ~PortHolder() { release(); }
    int port() const { return port_; }
    // Idempotent: fd_ is set to -1 so the destructor does not close a second time. After this the
    // port is free for the window's server to bind.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // Declared before port_, so it is initialized first and boundPort in the constructor reads a
    // descriptor that already exists.
    int fd_;
    int port_;
};

// The server the window drives in these tests: a real listening socket, so "active" means
// something answers on the port and "port in use" is the kernel's answer.
class SocketServer : public ServerControl {
public:
    // Closing on destruction frees the port when the fixture ends, even if a test left the server
    // running.
    ~SocketServer() override { stop(); }
    void start(int port) override {
        // An already active server returns before the counter, so startCalls counts only attempts
        // made while inactive, failed ones included.
        if (isActive()) return;
        ++startCalls;
        // This text contains "out of range". The bad-port test expects startCalls to stay 0, so
        // for it the same words must come from the window before it reaches here.
        if (port < 1 || port > 65535) throw std::runtime_error("port " + std::to_string(port) + " out of range");
        std::string error;
        int fd = listenOn(port, &error);
        // The message prefix "Could not bind socket on port N" is what the port-in-use test
        // searches for.
        if (fd < 0) throw std::runtime_error("Could not bind socket on port " + std::to_string(port) + ": " + error);
        // fd_ and port_ change only after a successful bind, so a throwing start leaves isActive()
        // false and port() unchanged.
        fd_ = fd;
        port_ = port;
    }
    // Safe to repeat; port_ keeps the last bound value, so port() still reports it after stop.
    void stop() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool isActive() const override { return fd_ >= 0; }
    int port() const { return port_; }

    int startCalls = 0;

private:
    int fd_ = -1;
    int port_ = 0;
};

// One QApplication for the whole process, built on first call and kept until exit. argc and argv
// are static because QApplication keeps references to them for its lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // No display in the test runs; the offscreen platform still lays out and paints.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Runs the event loop until `done` holds or the time is up; returns the last answer.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // On timeout the loop returns false without one last check of done.
        if (t.elapsed() > timeoutMs) return false;
        // Processing events lets the window's timers and queued work run while the test waits; the
        // sleep keeps the loop from spinning at full speed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Binary mode writes "\n" as given, so the file's bytes are exactly the test's text.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The "Server" section as another program would read it (also the keys the window does not own).
std::string iniValue(const std::string& path, const char* section, const char* key) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    // The two sentinels cannot be confused with an empty value: a present but empty Password
    // compares equal to "", a missing one gives "<absent>".
    if (ini.LoadFile(path.c_str()) < 0) return "<no file>";
    const char* v = ini.GetValue(section, key, nullptr);
    return v ? v : "<absent>";
}

// The order is port, database, user, password. It matches type()'s parameters and the four-entry
// expect arrays in the creation test.
const char* kEdits[] = {"EditPort", "EDTDatabase", "EDTUser", "EDTSenha"};

class WindowTest : public ::testing::Test {
protected:
    // Widgets cannot be created before a QApplication exists, so it is made once before any test
    // of the suite.
    static void SetUpTestSuite() { app(); }

    // The window gets the fixture's server and two callbacks that record opened URLs and error
    // texts, so tests inspect vectors instead of a browser or a message box.
    std::unique_ptr<TF_Veltrano> makeWindow(const std::string& configPath) {
        return std::make_unique<TF_Veltrano>(
            configPath, server, [this](const QUrl& u) { opened.push_back(u.toString().toStdString()); },
            [this](const QString& text) { errors.push_back(text.toStdString()); });
    }
    std::unique_ptr<TF_Veltrano> makeWindow() { return makeWindow(configPath); }

    template <class T>
    static T* child(TF_Veltrano& w, const char* name) {
        // Looks up by objectName among all descendants. A miss records a non-fatal failure and
        // still returns nullptr.
        T* c = w.findChild<T*>(name);
        if (!c) ADD_FAILURE() << "no " << name;
        return c;
    }
    static QLineEdit* edit(TF_Veltrano& w, const char* name) { return child<QLineEdit>(w, name); }
    static QPushButton* button(TF_Veltrano& w, const char* name) { return child<QPushButton>(w, name); }

    static void type(TF_Veltrano& w, const std::string& port, const std::string& db, const std::string& user,
                     const std::string& password) {
        // setText only changes the boxes; nothing is written or started until a button is clicked.
        edit(w, "EditPort")->setText(QString::fromStdString(port));
        edit(w, "EDTDatabase")->setText(QString::fromStdString(db));
        edit(w, "EDTUser")->setText(QString::fromStdString(user));
        edit(w, "EDTSenha")->setText(QString::fromStdString(password));
    }

    // Start only while inactive, Stop only while active, the boxes only while inactive.
    static void expectControlsFor(TF_Veltrano& w, bool active) {
        SCOPED_TRACE(active ? "server active" : "server inactive");
        EXPECT_EQ(button(w, "ButtonStart")->isEnabled(), !active);
        EXPECT_EQ(button(w, "ButtonStop")->isEnabled(), active);
        // Open Browser is checked as enabled in both states, unlike the other controls.
        EXPECT_TRUE(button(w, "ButtonOpenBrowser")->isEnabled());
        for (const char* name : kEdits) EXPECT_EQ(edit(w, name)->isEnabled(), !active) << name;
    }

    // Declared before configPath, whose initializer calls dir.file, so the directory exists when
    // the path is built.
    vel::test::TempDir dir;
    std::string configPath = dir.file("config.ini");
    SocketServer server;
    // Never cleared by the fixture, so a test that makes several windows sees errors and opened
    // URLs from all of them unless it clears them itself.
    std::vector<std::string> errors;
    std::vector<std::string> opened;
};

// ---------------------------------------------------------------------------------------------
// The window itself: caption, fixed size, controls in order, password masking.

TEST_F(WindowTest, HasTheCaptionFixedSizeAndControlsTopToBottom) {
    auto w = makeWindow();
    w->show();
    // show() may take effect only after events are processed, hence the wait before measuring.
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(w->windowTitle(), "Veltrano WSDL");
    EXPECT_EQ(w->size(), QSize(269, 327));
    EXPECT_EQ(w->minimumSize(), QSize(269, 327));
    EXPECT_EQ(w->maximumSize(), QSize(269, 327));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // With minimum and maximum both 269 x 327, resize is clamped back to that size.
    w->resize(500, 600);
    EXPECT_EQ(w->size(), QSize(269, 327)) << "the window must not be resizable";

    struct Control {
        const char* name;
        const char* text;
    };
    // Listed top to bottom; a null text marks an edit box. Label texts are UTF-8 bytes, compared
    // with toStdString(), which also yields UTF-8.
    const Control controls[] = {
        {"ButtonStart", "Start"},   {"ButtonStop", "Stop"},     {"Label1", "Port"},
        {"EditPort", nullptr},      {"LBLDatabase", "Database"}, {"EDTDatabase", nullptr},
        {"LBLUser", "Usu\xC3\xA1rio"}, {"EDTUser", nullptr},    {"LBLSenha", "Senha"},
        {"EDTSenha", nullptr},      {"ButtonOpenBrowser", "Open Browser"},
    };
    const QRect client = w->rect();
    QWidget* previous = nullptr;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = w->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        if (c.text) {
            QString text;
            // At most one of the two casts succeeds; for any other widget type text stays empty
            // and the comparison fails.
            if (auto* b = qobject_cast<QPushButton*>(widget)) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
            EXPECT_EQ(text.toStdString(), c.text);
        } else {
            EXPECT_NE(qobject_cast<QLineEdit*>(widget), nullptr);
        }
        // Whole, inside the client area, each one below the one before without overlapping it.
        EXPECT_TRUE(client.contains(widget->geometry())) << widget->geometry().y() << "+" << widget->height();
        // A control shorter than its minimum size hint would clip its text.
        EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
        if (previous) {
            // QRect::bottom() is top + height - 1, so the +1 is the first free row. A control at y
            // 10, height 20 has bottom 29, and the next must start at 30 or lower.
            EXPECT_GE(widget->geometry().top(), previous->geometry().bottom() + 1);
        }
        previous = widget;
    }

    // The password box masks with '*'.
    QLineEdit* senha = edit(*w, "EDTSenha");
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    senha->setText("abcd");
    // displayText shows one mask character per typed character, while text() keeps the real value.
    EXPECT_EQ(senha->displayText(), "****");
    EXPECT_EQ(senha->text(), "abcd");
}

// A picture of the window for a person to look at: /tmp/veltrano-window.png.
TEST_F(WindowTest, SavesAScreenshot) {
    // Filled so the picture shows every box with a value.
    writeFile(configPath, "[Server]\nPort=8081\nDatabase=sqlite:/srv/erp\nUser=ARVEN\nPassword=secret\n");
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    QCoreApplication::processEvents();
    QPixmap shot = w->grab();
    // grab() works in device pixels, so the expected size is scaled. At a device pixel ratio of 2
    // this is 538 x 654.
    EXPECT_EQ(shot.size(), QSize(269, 327) * shot.devicePixelRatio());
    EXPECT_TRUE(shot.save("/tmp/veltrano-window.png"));
}

// ---------------------------------------------------------------------------------------------
// Reading config.ini when the window is created.

TEST_F(WindowTest, CreationReplacesEveryBoxWithTheFilesValueEvenWhenEmpty) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file at all
        const char* expect[4];
    };
    const Case cases[] = {
        {"no file (first start): the design port 8081 is replaced too", nullptr, {"", "", "", ""}},
        {"file without the section", "[Other]\nPort=1\n", {"", "", "", ""}},
        {"port absent", "[Server]\nDatabase=sqlite:/erp\nUser=ARVEN\n", {"", "sqlite:/erp", "ARVEN", ""}},
        {"all four", "[Server]\nPort=9090\nDatabase=ORCL\nUser=ARVEN\nPassword=p w=d\n",
         {"9090", "ORCL", "ARVEN", "p w=d"}},
        {"non-ASCII text", "[Server]\nPort=80\nUser=Jo\xC3\xA3o\nPassword=se\xC3\xB1\x61\n",
         {"80", "", "Jo\xC3\xA3o", "se\xC3\xB1\x61"}},
    };
    // Each case gets its own directory, so one case's file never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vel::test::TempDir caseDir;
        std::string path = caseDir.file("config.ini");
        if (c.file) writeFile(path, c.file);
        auto w = makeWindow(path);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(edit(*w, kEdits[i])->text().toStdString(), c.expect[i]) << kEdits[i];
        expectControlsFor(*w, false);
    }
    // errors is not cleared between cases, so this checks that none of the five creations reported
    // anything.
    EXPECT_TRUE(errors.empty());
}

// ---------------------------------------------------------------------------------------------
// Start and Stop.

TEST_F(WindowTest, FirstStartWithoutConfigWritesTheFileAndStartStopFlipTheControls) {
    // Precondition: a fresh TempDir holds no config.ini, which is what makes this the first start.
    ASSERT_FALSE(fs::exists(configPath));
    auto w = makeWindow();
    EXPECT_EQ(edit(*w, "EditPort")->text(), "");
    expectControlsFor(*w, false);

    const int port = freePort();
    type(*w, std::to_string(port), "sqlite:/srv/erp", "ARVEN", "s3cr=t;x");
    button(*w, "ButtonStart")->click();

    // The streamed message is only evaluated when the check fails, and then errors has at least
    // one element.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(server.isActive());
    EXPECT_EQ(server.port(), port);
    // A real connection proves the window's click reached a server that listens, not just a flag.
    EXPECT_TRUE(canConnect(port));
    expectControlsFor(*w, true);

    // The file now holds all four values, readable by its owner only.
    ASSERT_TRUE(fs::exists(configPath));
    EXPECT_EQ(iniValue(configPath, "Server", "Port"), std::to_string(port));
    EXPECT_EQ(iniValue(configPath, "Server", "Database"), "sqlite:/srv/erp");
    EXPECT_EQ(iniValue(configPath, "Server", "User"), "ARVEN");
    EXPECT_EQ(iniValue(configPath, "Server", "Password"), "s3cr=t;x");
    // Exactly owner read and write, 0600; any group or other bit fails the comparison.
    EXPECT_EQ(fs::status(configPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    button(*w, "ButtonStop")->click();
    EXPECT_FALSE(server.isActive());
    EXPECT_FALSE(canConnect(port));
    expectControlsFor(*w, false);

    // A second round on another port: the boxes are editable again and Start takes the new one.
    const int port2 = freePort();
    // An empty password must be stored as an empty value; iniValue returns "" only when the key
    // exists.
    type(*w, std::to_string(port2), "ORCL", "ARVEN2", "");
    button(*w, "ButtonStart")->click();
    ASSERT_TRUE(server.isActive());
    EXPECT_EQ(server.port(), port2);
    EXPECT_EQ(iniValue(configPath, "Server", "Database"), "ORCL");
    EXPECT_EQ(iniValue(configPath, "Server", "Password"), "");
    expectControlsFor(*w, true);

    // A new window reads back what Start wrote.
    button(*w, "ButtonStop")->click();
    // The new window reads the file as Start last wrote it.
    auto again = makeWindow();
    EXPECT_EQ(edit(*again, "EditPort")->text().toStdString(), std::to_string(port2));
    EXPECT_EQ(edit(*again, "EDTDatabase")->text(), "ORCL");
    EXPECT_EQ(edit(*again, "EDTUser")->text(), "ARVEN2");
    EXPECT_EQ(edit(*again, "EDTSenha")->text(), "");
}

TEST_F(WindowTest, StartKeepsTheOtherKeysAndCommentsOfTheFile) {
    // A leading comment line, keys the window does not edit and a second section; all must survive
    // Start.
    writeFile(configPath,
              "; settings of the integration server\n"
              "[Server]\nPort=1\nDatabase=old\nUser=old\nPassword=old\nRestUser=admin\nSessionTimeout=60\n"
              "[Other]\nKey=value\n");
    auto w = makeWindow();
    type(*w, std::to_string(freePort()), "ORCL", "ARVEN", "pw");
    button(*w, "ButtonStart")->click();
    ASSERT_TRUE(server.isActive());
    EXPECT_EQ(iniValue(configPath, "Server", "Database"), "ORCL");
    EXPECT_EQ(iniValue(configPath, "Server", "RestUser"), "admin");
    EXPECT_EQ(iniValue(configPath, "Server", "SessionTimeout"), "60");
    EXPECT_EQ(iniValue(configPath, "Other", "Key"), "value");
    // The raw text is read because the comment is not a key, so iniValue cannot see it.
    std::ifstream in(configPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("; settings of the integration server"), std::string::npos) << text;
}

// The controls follow the server even when its state changes without a button.
TEST_F(WindowTest, IdleHookFollowsTheServerStateChangedElsewhere) {
    auto w = makeWindow();
    expectControlsFor(*w, false);
    // Started directly, without a button, so only the window's own periodic check can notice the
    // change.
    server.start(freePort());
    // waitUntil processes events, giving the window's timer the chance to run; one second is
    // allowed.
    EXPECT_TRUE(waitUntil([&] { return !button(*w, "ButtonStart")->isEnabled(); }, 1000));
    expectControlsFor(*w, true);
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return button(*w, "ButtonStart")->isEnabled(); }, 1000));
    expectControlsFor(*w, false);
}

// ---------------------------------------------------------------------------------------------
// Failures: reported, server inactive.

TEST_F(WindowTest, BadPortIsReportedAfterTheFileIsWrittenAndTheServerStaysInactive) {
    struct Case {
        const char* port;
        const char* inMessage;
    };
    // The first five are not integers at all. "99999999999" is digits, but too large, and is
    // reported the same way. The last three are integers outside 1 to 65535.
    const Case cases[] = {
        {"", "'' is not a valid integer value"},
        {"abc", "'abc' is not a valid integer value"},
        {"80a", "'80a' is not a valid integer value"},
        {"8.5", "'8.5' is not a valid integer value"},
        {"99999999999", "'99999999999' is not a valid integer value"},
        {"0", "out of range"},
        {"-1", "out of range"},
        {"65536", "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("port '") + c.port + "'");
        vel::test::TempDir caseDir;
        std::string path = caseDir.file("config.ini");
        // errors is reset per case, but startCalls is not, so the final check covers all eight
        // cases.
        errors.clear();
        auto w = makeWindow(path);
        type(*w, c.port, "ORCL", "ARVEN", "pw");
        button(*w, "ButtonStart")->click();

        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.inMessage), std::string::npos) << errors[0];
        EXPECT_FALSE(server.isActive());
        expectControlsFor(*w, false);
        // The file was written before the port was read.
        EXPECT_EQ(iniValue(path, "Server", "Port"), c.port);
        EXPECT_EQ(iniValue(path, "Server", "Database"), "ORCL");
    }
    EXPECT_EQ(server.startCalls, 0) << "a bad port must not reach the server";
}

TEST_F(WindowTest, PortInUseIsReportedAndAStartAfterItIsFreedWorks) {
    // A port the kernel chose and this process holds, so the server's bind gets "address in use".
    PortHolder other;
    auto w = makeWindow();
    type(*w, std::to_string(other.port()), "ORCL", "ARVEN", "pw");
    button(*w, "ButtonStart")->click();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Could not bind socket on port " + std::to_string(other.port())), std::string::npos)
        << errors[0];
    EXPECT_FALSE(server.isActive());
    // One call: the window passed the port to the server, and the server's bind threw.
    EXPECT_EQ(server.startCalls, 1);
    expectControlsFor(*w, false);
    // The file was written before the server failed.
    EXPECT_EQ(iniValue(configPath, "Server", "Port"), std::to_string(other.port()));

    other.release();
    button(*w, "ButtonStart")->click();
    // Still one error: the second click reported nothing new.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(server.isActive());
    expectControlsFor(*w, true);
}

TEST_F(WindowTest, UnwritableConfigFileStopsStartBeforeTheServer) {
    // A folder that does not exist cannot take the file, whoever runs the tests.
    std::string path = dir.file("missing/config.ini");
    auto w = makeWindow(path);
    type(*w, std::to_string(freePort()), "ORCL", "ARVEN", "pw");
    button(*w, "ButtonStart")->click();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    // The write failure ends Start before the server is asked.
    EXPECT_EQ(server.startCalls, 0);
    EXPECT_FALSE(server.isActive());
    expectControlsFor(*w, false);
}

// Without an error reporter the text goes to a critical message box over the window.
TEST_F(WindowTest, DefaultErrorReportIsACriticalMessageBox) {
    // Built with only three arguments and no error reporter, so the window falls back to its
    // default report.
    TF_Veltrano w(configPath, server, [](const QUrl&) {});
    w.show();
    edit(w, "EditPort")->setText("abc");

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The message box is modal and blocks inside click() in its own event loop. This timer fires
    // inside that loop, copies the box's fields and accepts it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    poll.start();
    // Closes any modal widget after five seconds if the poll never found a QMessageBox, so click()
    // returns either way.
    QTimer::singleShot(5000, [&] {  // never hang the run if no box appears
        if (auto* m = QApplication::activeModalWidget()) m->close();
    });
    button(w, "ButtonStart")->click();  // returns once the box is closed
    poll.stop();

    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, "Veltrano WSDL");
    // The whole box text must equal the message, with nothing before or after it.
    EXPECT_EQ(text, "'abc' is not a valid integer value");
    EXPECT_FALSE(server.isActive());
}

// ---------------------------------------------------------------------------------------------
// Open Browser.

TEST_F(WindowTest, OpenBrowserStartsWhenNeededThenOpensTheHomePage) {
    const int port = freePort();
    // The page the window is expected to open, on localhost, the typed port and path "/".
    const std::string home = "http://localhost:" + std::to_string(port) + "/";
    auto w = makeWindow();
    type(*w, std::to_string(port), "ORCL", "ARVEN", "pw");

    // Inactive: starts the server (without writing the file), then opens the page.
    button(*w, "ButtonOpenBrowser")->click();
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(server.isActive());
    EXPECT_TRUE(canConnect(port));
    EXPECT_EQ(server.startCalls, 1);
    // Exactly one URL, so the page was opened once, after the server started.
    EXPECT_EQ(opened, std::vector<std::string>{home});
    EXPECT_FALSE(fs::exists(configPath)) << "only Start writes the file";
    expectControlsFor(*w, true);

    // Already active: only opens the page again.
    button(*w, "ButtonOpenBrowser")->click();
    EXPECT_EQ(server.startCalls, 1);
    // A second click while active opens the same page again.
    EXPECT_EQ(opened, (std::vector<std::string>{home, home}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, OpenBrowserWithABadOrBusyPortReportsAndOpensNothing) {
    // Held for the whole loop, so the third case always finds its port busy.
    PortHolder other;
    // A non-numeric port, an empty one, and a valid port that is in use.
    for (std::string port : {std::string("x81"), std::string(""), std::to_string(other.port())}) {
        SCOPED_TRACE("port '" + port + "'");
        errors.clear();
        // Each case gets a new window, but server, errors and opened are shared; opened is never
        // cleared, so it must stay empty through all three cases.
        auto w = makeWindow();
        edit(*w, "EditPort")->setText(QString::fromStdString(port));
        button(*w, "ButtonOpenBrowser")->click();
        EXPECT_EQ(errors.size(), 1u);
        // In the busy case the server's bind throws, so it stays inactive just as when the port is
        // never parsed.
        EXPECT_FALSE(server.isActive());
        EXPECT_TRUE(opened.empty());
        expectControlsFor(*w, false);
    }
}

}  // namespace
