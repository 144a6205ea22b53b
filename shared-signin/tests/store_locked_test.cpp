// The shared record on a locked keyring. Every store operation, write and delete as much as read,
// asks to unlock the collection and goes on as the user answers. Runs inside
// tests/sandbox/sandbox --keyring --display: gnome-keyring asks through gcr-prompter on the
// sandbox's display, and xdotool answers as the user would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "test_support.hpp"

namespace tovek::signin {
namespace {

using testing::run_process;
using namespace std::chrono_literals;

const std::string token = "0123456789abcdef";

std::string bus_call(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = run_process(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

std::string default_collection() {
  const auto out =
      bus_call({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
  const auto start = out.find("object path \"");
  if (start == std::string::npos) return {};
  const auto from = start + 13;
  return out.substr(from, out.find('"', from) - from);
}

bool is_locked(const std::string& collection) {
  return bus_call({collection, "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection",
                   "string:Locked"})
             .find("boolean true") != std::string::npos;
}

// Plays the user at the unlock prompts for one scope: types the keyring's password, or dismisses
// the prompt.
class PromptAnswerer {
 public:
  // `think` is how long the user takes before answering.
  explicit PromptAnswerer(bool with_password, std::chrono::milliseconds think = {})
      : think_(think), thread_([this, with_password] { run(with_password); }) {}
  ~PromptAnswerer() {
    stop_ = true;
    thread_.join();
  }
  // How many prompts it has seen (and answered).
  int prompts() const { return seen_; }

 private:
  void run(bool with_password) {
    while (!stop_) {
      const auto found = run_process({"xdotool", "search", "--onlyvisible", "--name", "^Unlock"});
      std::string id = found.output.substr(0, found.output.find('\n'));
      if (found.exit_code != 0 || id.empty()) {
        std::this_thread::sleep_for(100ms);
        continue;
      }
      ++seen_;  // before the answer: once it is in, the operation may end at once
      std::this_thread::sleep_for(think_);
      (void)run_process({"xdotool", "windowactivate", "--sync", id});
      if (with_password) {
        (void)run_process({"xdotool", "type", "--delay", "20", std::getenv("SANDBOX_KEYRING_PASSWORD")});
        (void)run_process({"xdotool", "key", "Return"});
      } else {
        (void)run_process({"xdotool", "key", "Escape"});
      }
      // The next prompt, if any, is another window.
      while (!stop_ && run_process({"xdotool", "search", "--onlyvisible", "--name", "^Unlock"}).exit_code == 0) {
        std::this_thread::sleep_for(100ms);
      }
    }
  }

  std::chrono::milliseconds think_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::thread thread_;
};

class LockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("SANDBOX_DIR") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
        std::getenv("DISPLAY") == nullptr || std::getenv("SANDBOX_KEYRING_PASSWORD") == nullptr) {
      GTEST_SKIP() << "runs only inside tests/sandbox/sandbox --keyring --display";
    }
    // The prompter is started on demand by the bus; it needs the display to ask on.
    ASSERT_EQ(run_process({"dbus-update-activation-environment", "DISPLAY"}).exit_code, 0);
    collection_ = default_collection();
    ASSERT_FALSE(collection_.empty());
    spec_ = StoreSpec{"io.tovek.desktop.signin.test.locked", "shared"};
    ASSERT_TRUE(delete_secret(spec_));
  }
  void TearDown() override {
    if (spec_.service.empty() || is_locked(collection_)) return;
    (void)delete_secret(spec_);
    (void)delete_secret(missing_);
  }

  void lock() {
    bus_call({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", "array:objpath:" + collection_});
    ASSERT_TRUE(is_locked(collection_));
  }

  std::string collection_;
  StoreSpec spec_;
  StoreSpec missing_{"io.tovek.desktop.signin.test.locked-missing", "shared"};  // no item until created
};

TEST_F(LockedKeyring, EveryOperationAsksToUnlockAlike) {
  const auto record = *make_shared_record("user-1", token);
  const auto next = *make_shared_record("user-2", token + "x");
  ASSERT_TRUE(delete_secret(missing_));
  ASSERT_TRUE(store_secret(spec_, shared_record_json(record)));
  enum class Op { Read, Replace, Delete, Create };
  // Dismissed, nothing changes; unlocked, each operation does its work in turn.
  for (const bool with_password : {false, true}) {
    for (const auto op : {Op::Read, Op::Replace, Op::Delete, Op::Create}) {
      SCOPED_TRACE(std::string(with_password ? "unlocked" : "dismissed") + ", op " +
                   std::to_string(static_cast<int>(op)));
      lock();
      bool ok = false;
      {
        PromptAnswerer user(with_password);
        switch (op) {
          case Op::Read: {
            const auto r = load_shared_record(spec_);
            ok = r && *r == record;
            break;
          }
          case Op::Replace: ok = store_secret(spec_, shared_record_json(next)).has_value(); break;
          case Op::Delete: ok = delete_secret(spec_).has_value(); break;
          case Op::Create: ok = store_secret(missing_, shared_record_json(next)).has_value(); break;
        }
        EXPECT_EQ(user.prompts(), 1);
      }
      EXPECT_EQ(ok, with_password);
      EXPECT_EQ(is_locked(collection_), !with_password);
    }
  }
  // What the unlocked operations did.
  const auto gone = load_shared_record(spec_);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
  const auto made = load_shared_record(missing_);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, next);
}

// The bound on an unanswering store never cuts short a prompt that the user is answering.
TEST_F(LockedKeyring, APromptAnsweredAfterTheBoundStillSucceeds) {
  const auto record = *make_shared_record("user-1", token);
  ASSERT_TRUE(store_secret(spec_, shared_record_json(record)));
  lock();
  const auto slow = std::chrono::duration_cast<std::chrono::milliseconds>(store_answer_bound) + 2s;
  const auto start = std::chrono::steady_clock::now();
  PromptAnswerer user(/*with_password=*/true, slow);
  const auto r = load_shared_record(spec_);
  EXPECT_GE(std::chrono::steady_clock::now() - start, slow);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, record);
  EXPECT_EQ(user.prompts(), 1);
}

}  // namespace
}  // namespace tovek::signin
