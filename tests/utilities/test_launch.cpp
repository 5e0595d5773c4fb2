// Launching a browser, a help file and commands through the wrapper and the device library.

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/ManagedUtilities.h>

#include "tests/support/SimFixture.h"
#include "tests/utilities/UtilityTestSupport.h"

namespace Sim = Orlex::Simulation;
namespace fs = std::filesystem;
using orlex_test::TempDir;
using orlex_test::Throws;
using orlex_test::WaitUntil;
using OrlexManaged::ErrorType;
using OrlexManaged::ManagedUtilities;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The arguments a stub recorded, one per NUL-terminated entry.
std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\0', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The children of this process that have ended but not been waited for.
std::vector<int> ZombieChildren() {
    std::vector<int> zombies;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid;
        while (children >> pid) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // "pid (comm) S ...": the state follows the last ')'.
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
                zombies.push_back(pid);
            }
        }
    }
    return zombies;
}

// A command that succeeds once `file` exists, and fails after about 10 s without it, so that
// a failing test leaves no command behind.
std::string WaitFor(const fs::path& file) {
    return "i=0; while [ ! -e '" + file.string() +
           "' ]; do i=$((i+1)); [ $i -gt 1000 ] && exit 1; sleep 0.01; done";
}

// An opener placed first on PATH: records the arguments it was given (NUL-separated) in
// `argv`, written whole once complete.
class StubOpener : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        const fs::path script = dir.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                              << (dir.path() / "argv.part").string() << "\"\n"
                              << "mv \"" << (dir.path() / "argv.part").string() << "\" \""
                              << Recorded().string() << "\"\n";
        fs::permissions(script, fs::perms::owner_all);
        path.emplace("PATH", dir.path().string() + ":" + std::getenv("PATH"));
    }

    fs::path Recorded() const { return dir.path() / "argv"; }

    // The arguments of the opener's run; fails the test when it did not run.
    std::vector<std::string> OpenerArguments() {
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(Recorded()); })) << "the opener did not run";
        return SplitNul(ReadAll(Recorded()));
    }

    TempDir dir;
    std::optional<orlex_test::ScopedEnv> path;
};

}  // namespace

// The text reaches the opener as one argument, whatever a shell would make of it, and nothing
// in it runs.
TEST_F(StubOpener, BrowserGetsTheAddressAsOneArgument) {
    const fs::path marker = dir.path() / "ran";
    const std::string cases[] = {
        "https://example.com/a b?c=\"d\"&e='f'",
        "http://x/; touch " + marker.string(),
        "http://x/$(touch " + marker.string() + ")",
        "http://x/`touch " + marker.string() + "` | cat && true\nsecond line",
        "*",
    };
    for (const auto& address : cases) {
        SCOPED_TRACE(address);
        fs::remove(Recorded());
        ManagedUtilities::LaunchBrowser(address);
        EXPECT_EQ(OpenerArguments(), std::vector<std::string>{address});
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren().empty(); })) << "an opener stayed a zombie";
}

TEST_F(StubOpener, HelpOpensAnExistingFileAsOneArgument) {
    const fs::path file = dir.path() / "user's \"guide\"; v2.html";
    std::ofstream(file) << "<html></html>";
    ManagedUtilities::LaunchHelp(file.string());
    EXPECT_EQ(OpenerArguments(), std::vector<std::string>{file.string()});
}

TEST_F(StubOpener, RefusedTextsNeverReachTheOpener) {
    struct Case {
        std::function<void()> call;
        ErrorType type;
        const char* inMessage;
    };
    const Case cases[] = {
        {[] { ManagedUtilities::LaunchBrowser(""); }, ErrorType::InvalidParameter, "empty"},
        {[] { ManagedUtilities::LaunchHelp(""); }, ErrorType::InvalidParameter, "empty"},
        {[] { ManagedUtilities::LaunchBrowser("--version"); }, ErrorType::InvalidParameter,
         "option"},
        {[&] { ManagedUtilities::LaunchHelp((dir.path() / "missing.html").string()); },
         ErrorType::NotFound, "missing.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inMessage);
        auto e = Throws(c.call);
        EXPECT_EQ(e.Type(), c.type);
        EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(Recorded()));
}

TEST_F(StubOpener, MissingOpenerIsNotFound) {
    const TempDir empty;
    orlex_test::ScopedEnv onlyEmpty("PATH", empty.path().string());
    const fs::path file = dir.path() / "help.html";
    std::ofstream(file) << "x";
    for (auto call :
         {std::function<void()>([] { ManagedUtilities::LaunchBrowser("http://x/"); }),
          std::function<void()>([&] { ManagedUtilities::LaunchHelp(file.string()); })}) {
        auto e = Throws(call);
        EXPECT_EQ(e.Type(), ErrorType::NotFound);
        EXPECT_NE(std::string(e.what()).find("xdg-open was not found on PATH"), std::string::npos)
            << e.what();
    }
}

class Launch : public orlex_test::SimFixture {};

TEST_F(Launch, ExitStatusDecidesSuccess) {
    ManagedUtilities::LaunchCommand("true");
    struct Case {
        const char* command;
        ErrorType type;
        const char* inMessage;
    };
    const Case failures[] = {
        {"false", ErrorType::Failed, "exited with status 1"},
        {"exit 3", ErrorType::Failed, "exited with status 3"},
        {"kill -9 $$", ErrorType::Failed, "ended by signal 9"},
        {"no-such-command-anywhere", ErrorType::Failed, "exited with status 127"},
        {"", ErrorType::InvalidParameter, "empty"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.command);
        auto e = Throws([&] { ManagedUtilities::LaunchCommand(f.command); });
        EXPECT_EQ(e.Type(), f.type);
        EXPECT_NE(std::string(e.what()).find(f.inMessage), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ZombieChildren().empty());
}

// The command is run by a shell and waited for: its output is there when the call returns.
TEST_F(Launch, CommandRunsThroughTheShellAndIsWaitedFor) {
    const TempDir dir;
    const fs::path out = dir.path() / "out";
    ManagedUtilities::LaunchCommand("sleep 0.1; for w in a b; do printf $w; done > '" +
                                    out.string() + "'");
    EXPECT_EQ(ReadAll(out), "ab");
}

// Completions of the asynchronous launches, as the callbacks saw them.
struct Completions {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<bool> results;

    OrlexManaged::AsyncCommandCallback Callback() {
        return [this](bool ok) {
            std::lock_guard lock(mutex);
            results.push_back(ok);
            cv.notify_all();
        };
    }
    // The results once `n` have arrived; fails the test when they do not within 20 s.
    std::vector<bool> Wait(size_t n) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return results.size() >= n; }))
            << results.size() << " of " << n << " completions";
        return results;
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

TEST_F(Launch, AsyncReportsSuccessAsTrue) {
    const char* commands[] = {"true", "false", "exit 3", "kill -9 $$", "no-such-command-anywhere"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Completions done;
        ManagedUtilities::LaunchCommandAsync(command, done.Callback());
        EXPECT_EQ(done.Wait(1), std::vector<bool>{command == std::string("true")});
    }
}

// The callback runs on the device library's launcher thread, not on the caller's.
TEST_F(Launch, CompletionArrivesOnALauncherThread) {
    std::mutex mutex;
    std::optional<std::thread::id> id;
    std::string name;
    ManagedUtilities::LaunchCommandAsync("true", [&](bool) {
        char text[16] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        std::lock_guard lock(mutex);
        id = std::this_thread::get_id();
        name = text;
    });
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return id.has_value();
    }));
    std::lock_guard lock(mutex);
    EXPECT_NE(*id, std::this_thread::get_id());
    EXPECT_EQ(name, "orlex-launcher");
}

// Launches from several threads at once: every completion reaches one of the callbacks, and
// the slot's replacements do not race with the launcher threads reading it.
TEST_F(Launch, ConcurrentLaunchesReportEveryCompletion) {
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> completions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                ManagedUtilities::LaunchCommandAsync("true", [&](bool ok) {
                    EXPECT_TRUE(ok);
                    ++completions;
                });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_TRUE(WaitUntil([&] { return completions == kThreads * kEach; })) << completions;
    EXPECT_TRUE(ZombieChildren().empty());
}

// A later launch replaces the callback: the first command's completion, arriving after it,
// goes to the second callback too.
TEST_F(Launch, BothCompletionsReachTheLatestCallback) {
    const TempDir dir;
    const fs::path go = dir.path() / "go";
    Completions a, b;
    ManagedUtilities::LaunchCommandAsync(WaitFor(go), a.Callback());
    ManagedUtilities::LaunchCommandAsync("false", b.Callback());
    EXPECT_EQ(b.Wait(1), std::vector<bool>{false});
    std::ofstream(go) << "";
    EXPECT_EQ(b.Wait(2), (std::vector<bool>{false, true}));
    EXPECT_EQ(a.Count(), 0u);
}

// Without a callback the launch waits like LaunchCommand, throws like it, and leaves the slot
// alone.
TEST_F(Launch, AsyncWithoutCallbackIsLaunchCommand) {
    const TempDir dir;
    const fs::path go = dir.path() / "go";
    Completions c;
    ManagedUtilities::LaunchCommandAsync(WaitFor(go), c.Callback());
    ManagedUtilities::LaunchCommandAsync("touch '" + go.string() + "'", {});
    EXPECT_TRUE(fs::exists(go));  // waited for
    auto e = Throws([] { ManagedUtilities::LaunchCommandAsync("exit 4", {}); });
    EXPECT_EQ(e.Type(), ErrorType::Failed);
    EXPECT_NE(std::string(e.what()).find("status 4"), std::string::npos) << e.what();
    EXPECT_EQ(c.Wait(1), std::vector<bool>{true});
}

TEST_F(Launch, ThrowingCallbackIsContainedOnTheLauncherThread) {
    std::atomic<int> calls{0};
    ManagedUtilities::LaunchCommandAsync("true", [&](bool) {
        ++calls;
        throw std::runtime_error("application failure");
    });
    EXPECT_TRUE(WaitUntil([&] { return calls == 1; }));
    Completions after;
    ManagedUtilities::LaunchCommandAsync("true", after.Callback());
    EXPECT_EQ(after.Wait(1), std::vector<bool>{true});
}

TEST_F(Launch, NoZombieAfterABurstOfAsyncLaunches) {
    constexpr size_t kLaunches = 100;
    Completions done;
    for (size_t i = 0; i < kLaunches; ++i) {
        ManagedUtilities::LaunchCommandAsync(i % 2 ? "true" : "exit 1", done.Callback());
    }
    const auto results = done.Wait(kLaunches);
    EXPECT_EQ(std::count(results.begin(), results.end(), true), long(kLaunches / 2));
    // Each child is waited for before its completion is reported.
    EXPECT_EQ(ZombieChildren(), std::vector<int>{});
}

// Planned failures of the launches, and of the outcome a finished command reports.
TEST_F(Launch, InjectedFaults) {
    struct Case {
        Sim::Operation operation;
        std::function<void()> call;
    };
    const Case cases[] = {
        {Sim::Operation::UtilitiesLaunchBrowser,
         [] { ManagedUtilities::LaunchBrowser("http://x"); }},
        {Sim::Operation::UtilitiesLaunchHelp,
         [] { ManagedUtilities::LaunchHelp("/etc/hostname"); }},
        {Sim::Operation::UtilitiesLaunchCommand, [] { ManagedUtilities::LaunchCommand("true"); }},
        {Sim::Operation::UtilitiesLaunchCommand,
         [] { ManagedUtilities::LaunchCommandAsync("true", {}); }},
        {Sim::Operation::UtilitiesLaunchCommandAsync,
         [] { ManagedUtilities::LaunchCommandAsync("true", [](bool) { ADD_FAILURE(); }); }},
    };
    for (const auto& c : cases) {
        Sim::Fault fault;
        fault.operation = c.operation;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::LowLevelFailure, "launch refused", 7);
        Sim::InjectFault(fault);
        auto e = Throws(c.call);
        EXPECT_EQ(e.Type(), ErrorType::LowLevelFailure);
        EXPECT_STREQ(e.what(), "launch refused");
        EXPECT_EQ(Sim::PendingFaults(), 0u);
    }

    // The reported outcome decides the flag: Ok is true, anything else, Undefined included,
    // false, whatever the command did.
    const std::pair<Orlex::ErrorType, bool> outcomes[] = {{Orlex::ErrorType::Undefined, false},
                                                          {Orlex::ErrorType::Timeout, false},
                                                          {Orlex::ErrorType::Ok, true}};
    for (const auto& [type, expected] : outcomes) {
        Sim::Fault fault;
        fault.operation = Sim::Operation::UtilitiesCommandCompleted;
        fault.error = orlex_test::MakeError(type, "outcome", 9);
        Sim::InjectFault(fault);
        Completions done;
        ManagedUtilities::LaunchCommandAsync(expected ? "false" : "true", done.Callback());
        EXPECT_EQ(done.Wait(1), std::vector<bool>{expected});
    }
}
