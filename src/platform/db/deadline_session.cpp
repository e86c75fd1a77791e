#include "platform/db/deadline_session.h"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/errors.h"

namespace pindrel::platform::db {
namespace {

std::atomic<uint64_t> abandoned_sessions{0};

// What the caller and the call thread share. It outlives the wrapper when a call is abandoned:
// the thread then holds the last reference and closes the session when the driver returns.
// The semaphores order the accesses to `call` and `session`: the caller touches them only
// while the thread waits for `call_ready`, the thread only between taking it and releasing
// `call_done`. `stop` and `abandoned` are also written while the thread is inside a call,
// when a call is abandoned.
struct Shared {
  explicit Shared(std::unique_ptr<Session> s) : session(std::move(s)) {}

  std::unique_ptr<Session> session;
  std::function<void(Session&)> call;
  std::binary_semaphore call_ready{0};
  std::binary_semaphore call_done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> abandoned{false};
};

void CallLoop(const std::shared_ptr<Shared>& shared) {
  while (true) {
    shared->call_ready.acquire();
    if (shared->stop) break;
    shared->call(*shared->session);
    shared->call = nullptr;  // with it go the copies of the call's arguments
    shared->call_done.release();
  }
  if (shared->abandoned) {
    shared->session.reset();
    abandoned_sessions.fetch_sub(1, std::memory_order_relaxed);
  }
}

// A call's result or failure, owned with the call so that an abandoned call can still write it.
template <class Result>
struct CallOutcome {
  std::optional<Result> value;
  std::exception_ptr failure;
};

class DeadlineSession final : public Session {
 public:
  explicit DeadlineSession(std::unique_ptr<Session> session)
      : Session(Wrapping{}),
        dialect_(session->GetDialect()),
        shared_(std::make_shared<Shared>(std::move(session))) {}

  ~DeadlineSession() override { StopThread(); }

  // The wrapped session, the call thread ended; nullptr once a call was abandoned.
  std::unique_ptr<Session> Release() {
    if (lost_) return nullptr;
    StopThread();
    return std::move(shared_->session);
  }

  std::vector<ResultSet> Execute(const std::string& sql,
                                 const std::vector<Variant>& params) override {
    // The call owns copies of its arguments: an abandoned call outlives the caller's.
    return Run([sql, params](Session& s) { return s.Execute(sql, params); });
  }
  void Begin() override {
    Run([](Session& s) {
      s.Begin();
      return true;
    });
  }
  void Commit() override {
    Run([](Session& s) {
      s.Commit();
      return true;
    });
  }
  void Rollback() override {
    Run([](Session& s) {
      s.Rollback();
      return true;
    });
  }
  bool InTransaction() const override { return !lost_ && shared_->session->InTransaction(); }
  bool Reset() noexcept override {
    if (lost_) return false;
    try {
      return Run([](Session& s) { return s.Reset(); });
    } catch (...) {
      return false;
    }
  }
  std::vector<std::string> PrimaryKey(const std::string& table) override {
    return Run([table](Session& s) { return s.PrimaryKey(table); });
  }
  int64_t LastInsertId() override {
    return Run([](Session& s) { return s.LastInsertId(); });
  }
  Dialect GetDialect() const override { return dialect_; }
  void CommandTimeout(int32_t seconds) override {
    timeout_ = seconds;
    if (!lost_) shared_->session->CommandTimeout(seconds);
  }

 private:
  // Runs `body` on the wrapped session, on the call thread and bounded by the deadline while a
  // command time-out is set, else here.
  template <class Body>
  auto Run(Body body) -> std::invoke_result_t<Body&, Session&> {
    using Result = std::invoke_result_t<Body&, Session&>;
    if (lost_) {
      throw LinkLostError(dberr::kOpenFailed, "pindrel.db",
                          "[08S01] the session was abandoned when an earlier call ran past its "
                          "deadline",
                          NativeCause::Odbc("08S01", 0));
    }
    const int32_t seconds = timeout_;
    if (seconds == 0) return body(*shared_->session);
    StartThread();
    auto outcome = std::make_shared<CallOutcome<Result>>();
    shared_->call = [outcome, body = std::move(body)](Session& s) mutable {
      try {
        outcome->value.emplace(body(s));
      } catch (...) {
        outcome->failure = std::current_exception();
      }
    };
    shared_->call_ready.release();
    if (!shared_->call_done.try_acquire_for(std::chrono::seconds(seconds) + kDeadlineMargin)) {
      Abandon(seconds);
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    return std::move(*outcome->value);
  }

  void StartThread() {
    if (thread_.joinable()) return;
    try {
      thread_ = std::thread(CallLoop, shared_);
    } catch (const std::system_error& e) {
      RaiseDb(dberr::kOpenFailed,
              std::string("cannot start the thread that bounds database calls: ") + e.what());
    }
  }

  void StopThread() noexcept {
    if (!thread_.joinable()) return;
    shared_->stop = true;
    shared_->call_ready.release();
    thread_.join();
  }

  [[noreturn]] void Abandon(int32_t seconds) {
    lost_ = true;
    shared_->abandoned = true;
    shared_->stop = true;
    abandoned_sessions.fetch_add(1, std::memory_order_relaxed);
    shared_->call_ready.release();  // taken once the call returns: the thread then ends
    thread_.detach();
    RaiseDeadlinePassed(seconds,
                        "the call was abandoned, and its connection is closed once the driver "
                        "returns");
  }

  const Dialect dialect_;
  const std::shared_ptr<Shared> shared_;
  std::thread thread_;
  int32_t timeout_ = DefaultTimeout("PINDREL_DB_COMMAND_TIMEOUT");
  bool lost_ = false;
};

}  // namespace

void RaiseDeadlinePassed(int32_t seconds, const std::string& consequence) {
  const auto waited = std::chrono::seconds(seconds) + kDeadlineMargin;
  throw DeadlinePassedError(dberr::kOpenFailed, "pindrel.db",
                            "[HYT00] the database did not answer within " +
                                std::to_string(waited.count()) + " s (the command time-out of " +
                                std::to_string(seconds) + " s, PINDREL_DB_COMMAND_TIMEOUT, and " +
                                std::to_string(kDeadlineMargin.count()) + " s more); " +
                                consequence,
                            NativeCause::Odbc("HYT00", 0));
}

std::unique_ptr<Session> WithDeadline(std::unique_ptr<Session> session) {
  return std::make_unique<DeadlineSession>(std::move(session));
}

std::unique_ptr<Session> Unwrap(std::unique_ptr<Session> wrapper) {
  if (auto* bounded = dynamic_cast<DeadlineSession*>(wrapper.get())) return bounded->Release();
  return wrapper;
}

uint64_t AbandonedSessionCount() noexcept {
  return abandoned_sessions.load(std::memory_order_relaxed);
}

}  // namespace pindrel::platform::db
