// What the control window needs of the HTTP server: start on a port, stop, and its state.
#pragma once

namespace vel::host {

class ServerControl {
public:
    virtual ~ServerControl() = default;
    // Starts listening on all local addresses at `port`. Throws std::runtime_error with a
    // message fit for an error box (port in use, port out of range, ...); the server then
    // stays inactive. Does nothing when already active.
    virtual void start(int port) = 0;
    // Ends every REST session (and with it every integration module and its database
    // connection), then stops listening. Does nothing when inactive.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

}  // namespace vel::host
