// What a component of the integration module remembers while a run goes (see
// TSMVeltrano::RunMemo): switched on when the run begins, forgotten when it ends. Outside a run
// the component asks the ERP every time.
#pragma once

namespace vel::core {

class RunMemory {
public:
    void BeginRun() { inRun_ = true; }
    void EndRun() {
        inRun_ = false;
        Forget();
    }
    bool InRun() const { return inRun_; }

protected:
    RunMemory() = default;
    ~RunMemory() = default;
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;
    // Drops everything remembered in the run.
    virtual void Forget() = 0;

private:
    bool inRun_ = false;
};

}  // namespace vel::core
