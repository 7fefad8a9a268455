// A debugger-output listener as DebugView is one: it makes the channel's
// shared buffer and its two events, and writes every text it receives to its
// standard output, each followed by a line feed. It says "listening" once it
// is ready, and ends after 60 s without a text. Like DebugView it takes each
// text at once: a thread of its own writes them out, so a full output pipe
// never keeps the channel waiting.
//   dbwin_listener [stall]
// stall: a listener that stops answering, as a hung one does: it takes the
// first text, says "stalled", and keeps the channel's objects for 60 s
// without taking another.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {
// What is still to be written out; ends once told to and all is out.
class Output {
public:
    Output() : thread_([this] { Run(); }) {}
    ~Output() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    void Say(const char* text, size_t length) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pending_.append(text, length);
        }
        changed_.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return ending_ || !pending_.empty(); });
            if (pending_.empty()) return;
            std::string out;
            out.swap(pending_);
            guard.unlock();
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::string pending_;
    bool ending_ = false;
    std::thread thread_;
};
}  // namespace

int main(int argc, char** argv) {
    const bool stall = argc > 1 && std::strcmp(argv[1], "stall") == 0;
    constexpr DWORD kBufferSize = 4096;  // a process id, then the text and its zero
    HANDLE buffer = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                       L"DBWIN_BUFFER");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    HANDLE data = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    if (!buffer || !ready || !data) return 2;
    auto* view = static_cast<const char*>(MapViewOfFile(buffer, FILE_MAP_READ, 0, 0, kBufferSize));
    if (!view) return 2;
    Output output;
    output.Say("listening\n", 10);
    for (;;) {
        SetEvent(ready);
        if (WaitForSingleObject(data, 60000) != WAIT_OBJECT_0) return 0;
        const char* text = view + sizeof(DWORD);
        output.Say(text, strnlen(text, kBufferSize - sizeof(DWORD)));
        output.Say("\n", 1);
        if (stall) {
            output.Say("stalled\n", 8);
            Sleep(60000);
            return 0;
        }
    }
}
