/*
 * Implements the session component. Activation borrows the engine's shared session (default
 * session) or builds its own, pushes the stored settings into it and makes it current.
 * Deactivation frees temporary databases, disconnects placed ones and drops the engine session.
 * Engine calls go through the scoped SessionLock, whose first level takes the list's recursive
 * lock and activates the session if needed. OpenDatabase and CloseDatabase pair up through each
 * database's use count.
 */
#include "dataset/vora_session.h"

#include <algorithm>

#include "dataset/dataset_error.h"
#include "dataset/vora_database.h"
#include "dataset/vora_db_data_set.h"
#include "dataset/vora_session_list.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::dataset {
namespace {

// Holds a session's lock for one scope.
class SessionLock {
 public:
  // Locking may activate the session and throw; the constructor then never finishes, so the
  // destructor never unlocks a lock that was not taken.
  explicit SessionLock(TVoraSession& session) : session_(session) { session_.LockSession(); }
  ~SessionLock() { session_.UnlockSession(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  TVoraSession& session_;
};

constexpr const char* kMemoryDatabaseName = "Memory";

}  // namespace

TVoraSession::TVoraSession(platform::TComponent* AOwner) : TComponent(AOwner) {
  // The check comes before AddSession, so a refused session never enters the list.
  if (OwnerAutoSession() != nullptr) DatabaseError(kAutoSessionExists);
  Sessions().AddSession(this);
}

TVoraSession::TVoraSession(DefaultTag) : TComponent(nullptr), is_default_(true), session_name_(kDefaultSessionName) {}

TVoraSession::~TVoraSession() {
  // Deactivation errors are swallowed so the destructor cannot throw; the databases are still
  // detached and the session still leaves the list.
  try {
    SetActive(false);
  } catch (...) {
  }
  // Placed databases outlive their session only as disconnected objects.
  for (TVoraDatabase* database : databases_) database->session_ = nullptr;
  databases_.clear();
  if (!is_default_) {
    if (auto_number_ >= 0) Sessions().FreeAutoNumber(auto_number_);
    Sessions().RemoveSession(this);
  }
}

bool TVoraSession::IsDefault() const { return is_default_; }

// --- Activation ---

void TVoraSession::SetActive(bool value) {
  // The list lock is recursive, so activation may call SetActive on the default session and
  // LockSession while it is held.
  if (value == Active()) return;
  std::lock_guard guard(Sessions().Lock());
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVoraSession::Activate() {
  TVoraSessionList& list = Sessions();
  try {
    // OnStartup runs while engine_session_ is still null, so the session still counts as inactive
    // and the handler may set the name and remote settings checked below.
    OnStartup(*this);
    if (session_name_.empty()) DatabaseError(kSessionNameMissing);
    if (!is_default_) list.DefaultSession().SetActive(true);
    if (is_default_) {
      engine_session_ = &list.StartEngine();
    } else {
      own_engine_session_ = std::make_unique<engine::TDataSession>();
      engine_session_ = own_engine_session_.get();
    }
    ApplySettings();
    // The engine's table and password arguments are ignored; the answer only says whether to try
    // again.
    engine_session_->SetPasswordCallback(
        [this](const std::string& /*table*/, std::string& /*password*/) { return PasswordCallback(); });
    // The remote engine access is not part of this system: a remote
    // session cannot reach its server.
    if (session_type_ == TSessionType::stRemote) {
      // Raised after the engine session is set up, so the catch below must take it down again.
      storage::RaiseEngineError(storage::VORA_REMOTECONNECT, {.server = remote_host_, .user = remote_user_});
    }
    list.current_engine_session_ = engine_session_;
  } catch (...) {
    // When the failure came before engine_session_ was set, Deactivate returns at once.
    Deactivate();
    throw;
  }
}

void TVoraSession::Deactivate() {
  TVoraSessionList& list = Sessions();
  // Databases last first: temporary ones are freed, placed ones
  // disconnected.
  while (engine_session_ != nullptr) {
    // Each pass takes the last database that is connected or temporary, e.g. with [A placed and
    // connected, B temporary] B is deleted first, then A is disconnected; the loop ends only once
    // each found database stops matching.
    auto connected = std::find_if(databases_.rbegin(), databases_.rend(),
                                  [](TVoraDatabase* d) { return d->Connected() || d->Temporary(); });
    if (connected == databases_.rend()) break;
    TVoraDatabase* database = *connected;
    if (database->Temporary()) {
      delete database;
    } else {
      database->Disconnect();
    }
  }
  // Nothing more to undo when Activate failed before the engine session existed.
  if (engine_session_ == nullptr) return;
  if (is_default_) {
    // Cleared before StopEngine, which stops the engine session of every session still holding one
    // and would otherwise reach the shared session it has just freed.
    engine_session_ = nullptr;
    list.StopEngine();
  } else {
    // The fallback is null while the default session is inactive.
    if (list.current_engine_session_ == engine_session_) {
      list.current_engine_session_ = list.DefaultSession().EngineSession();
    }
    engine_session_ = nullptr;
    own_engine_session_.reset();
  }
}

void TVoraSession::ApplySettings() {
  engine::TDataSession& s = *engine_session_;
  s.SetPrivateDir(private_dir_);
  s.SetProgressSteps(progress_steps_);
  s.SetLockProtocol(lock_protocol_);
  storage::TTableSettings& t = s.MutableTableSettings();
  t.StrictChangeDetection = strict_change_detection_;
  t.ForceBufferFlush = force_buffer_flush_;
  t.LockRetryCount = lock_retry_count_;
  t.LockWaitTime = lock_wait_time_;
  t.DataBufferBytes = kDataBufferBytes;
  t.DataBufferCount = kDataBufferCount;
  t.BlobBufferBytes = kBlobBufferBytes;
  t.BlobBufferCount = kBlobBufferCount;
}

void TVoraSession::LockSession() {
  std::recursive_mutex& lock = Sessions().Lock();
  lock.lock();
  if (lock_count_ == 0) {
    try {
      if (!Active()) SetActive(true);
      Sessions().current_engine_session_ = engine_session_;
    } catch (...) {
      // The lock is released and lock_count_ left unchanged, so the caller holds nothing after the
      // exception.
      lock.unlock();
      throw;
    }
  }
  ++lock_count_;
}

void TVoraSession::UnlockSession() {
  // An unlock without a matching lock is ignored, so the mutex is never released more times than
  // taken.
  if (lock_count_ == 0) return;
  --lock_count_;
  Sessions().Lock().unlock();
}

// --- Settings ---

void TVoraSession::CheckInactive() const {
  if (Active()) DatabaseError(kSessionActive);
}

void TVoraSession::SetPrivateDir(const std::string& value) {
  // Stored always; pushed to the engine session at once only when active, otherwise ApplySettings
  // hands it over at activation. The setters below follow the same pattern.
  if (value == private_dir_) return;
  private_dir_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->SetPrivateDir(value);
  }
}

void TVoraSession::SetLockRetryCount(std::uint8_t value) {
  if (value == lock_retry_count_) return;
  lock_retry_count_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->MutableTableSettings().LockRetryCount = value;
  }
}

void TVoraSession::SetLockWaitTime(std::uint16_t value) {
  if (value == lock_wait_time_) return;
  lock_wait_time_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->MutableTableSettings().LockWaitTime = value;
  }
}

void TVoraSession::SetLockProtocol(TLockProtocol value) {
  if (value == lock_protocol_) return;
  lock_protocol_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->SetLockProtocol(value);
  }
}

void TVoraSession::SetForceBufferFlush(bool value) {
  if (value == force_buffer_flush_) return;
  force_buffer_flush_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->MutableTableSettings().ForceBufferFlush = value;
  }
}

void TVoraSession::SetStrictChangeDetection(bool value) {
  if (value == strict_change_detection_) return;
  strict_change_detection_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->MutableTableSettings().StrictChangeDetection = value;
  }
}

void TVoraSession::SetProgressSteps(std::uint16_t value) {
  if (value > kMaxProgressSteps || value == progress_steps_) return;
  progress_steps_ = value;
  if (Active()) {
    SessionLock lock(*this);
    engine_session_->SetProgressSteps(value);
  }
}

void TVoraSession::SetSessionType(TSessionType value) {
  CheckInactive();
  session_type_ = value;
}
void TVoraSession::SetRemoteType(TRemoteType value) {
  CheckInactive();
  remote_type_ = value;
}
void TVoraSession::SetRemoteHost(const std::string& value) {
  CheckInactive();
  remote_host_ = value;
}
void TVoraSession::SetRemoteAddress(const std::string& value) {
  CheckInactive();
  remote_address_ = value;
}
void TVoraSession::SetRemotePort(std::int32_t value) {
  CheckInactive();
  remote_port_ = value;
}
void TVoraSession::SetRemoteService(const std::string& value) {
  CheckInactive();
  remote_service_ = value;
}
void TVoraSession::SetRemoteUser(const std::string& value) {
  CheckInactive();
  remote_user_ = value;
}
void TVoraSession::SetRemotePassword(const std::string& value) {
  CheckInactive();
  remote_password_ = value;
}

// --- Names ---

void TVoraSession::SetSessionName(const std::string& value) {
  if (value == session_name_) return;
  // An automatically made name cannot be overwritten; AutoSessionName must be switched off first.
  if (auto_session_name_) DatabaseError(kAutoSessionActive);
  CheckInactive();
  std::lock_guard guard(Sessions().Lock());
  TVoraSession* other = Sessions().FindSession(value);
  // The lookup ignores case, so "Main" collides with "main"; an empty name passes here but later
  // stops Activate with kSessionNameMissing.
  if (!value.empty() && other != nullptr && other != this) DatabaseErrorFmt(kDuplicateSessionName, value);
  session_name_ = value;
}

TVoraSession* TVoraSession::OwnerAutoSession() const {
  if (Owner() == nullptr) return nullptr;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TVoraSession*>(Owner()->Components(i));
    if (session != nullptr && session != this && session->auto_session_name_) return session;
  }
  return nullptr;
}

void TVoraSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  CheckInactive();
  std::lock_guard guard(Sessions().Lock());
  if (value) {
    if (Owner() != nullptr) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TVoraSession*>(Owner()->Components(i));
        // Automatic naming needs this to be the only session on its owner, however the other one
        // is named.
        if (session != nullptr && session != this) DatabaseError(kAutoSessionExclusive);
      }
    }
    auto_number_ = Sessions().TakeAutoNumber();
    auto_session_name_ = true;
    // Component name plus the number counted from 1, e.g. component Session1 taking number 0
    // becomes Session1_1.
    session_name_ = Name() + "_" + std::to_string(auto_number_ + 1);
    NameOwnerComponents();
  } else {
    // Switching off frees the number for reuse but keeps the generated name.
    Sessions().FreeAutoNumber(auto_number_);
    auto_number_ = -1;
    auto_session_name_ = false;
  }
}

void TVoraSession::NameOwnerComponents() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    platform::TComponent* component = Owner()->Components(i);
    if (auto* dataset = dynamic_cast<TVoraDBDataSet*>(component)) {
      if (!dataset->Active() && !SameText(dataset->SessionName(), session_name_)) {
        dataset->SetSessionName(session_name_);
      }
    } else if (auto* database = dynamic_cast<TVoraDatabase*>(component)) {
      if (!database->Connected() && !SameText(database->SessionName(), session_name_)) {
        database->SetSessionName(session_name_);
      }
    }
  }
}

// --- Databases ---

void TVoraSession::AddDatabase(TVoraDatabase* database) { databases_.push_back(database); }

void TVoraSession::RemoveDatabase(TVoraDatabase* database) { std::erase(databases_, database); }

TVoraDatabase* TVoraSession::FindDatabase(const std::string& name) {
  const std::string normalized = NormalizeSeparators(name);
  for (TVoraDatabase* database : databases_) {
    if (SameText(database->DatabaseName(), normalized)) return database;
  }
  return nullptr;
}

TVoraDatabase& TVoraSession::OpenDatabase(const std::string& name, platform::TComponent* requesting_owner) {
  SessionLock lock(*this);
  const std::string normalized = NormalizeSeparators(name);
  TVoraDatabase* database = nullptr;
  for (TVoraDatabase* d : databases_) {
    // A shared-handle database of the requesting owner wins over any other database of the same
    // name.
    if (d->HandleShared() && d->Owner() == requesting_owner && SameText(d->DatabaseName(), normalized)) {
      database = d;
      break;
    }
  }
  if (database == nullptr) database = FindDatabase(normalized);
  bool created = false;
  if (database == nullptr) {
    auto temporary = std::make_unique<TVoraDatabase>(nullptr);
    temporary->temporary_ = true;
    temporary->database_name_ = normalized;
    temporary->session_name_ = session_name_;
    // Remotely the name is the remote database; locally it becomes the directory unless it is
    // Memory, e.g. data\orders becomes directory data/orders.
    if (session_type_ == TSessionType::stRemote) {
      temporary->remote_database_ = normalized;
    } else if (!SameText(normalized, kMemoryDatabaseName)) {
      temporary->directory_ = normalized;
    }
    temporary->keep_connection_ = keep_connections_;
    temporary->AttachToSession();
    database = temporary.release();
    created = true;
  }
  try {
    database->SetConnected(true);
  } catch (...) {
    // Only a database made by this call is deleted on failure; a found one stays as it was.
    if (created) delete database;
    throw;
  }
  // The count rises only after a successful connect, so a failed open needs no CloseDatabase.
  ++database->use_count_;
  return *database;
}

void TVoraSession::CloseDatabase(TVoraDatabase& database) {
  SessionLock lock(*this);
  // The count never goes below 0, so an extra close is harmless.
  if (database.use_count_ > 0) --database.use_count_;
  // A database still in use, kept connected, or already inside its own Disconnect is left alone,
  // so that disconnect is not re-entered.
  if (database.use_count_ > 0 || database.keep_connection_ || database.disconnecting_) return;
  if (database.temporary_) {
    delete &database;
  } else {
    database.Disconnect();
  }
}

// --- Passwords ---

void TVoraSession::AddPassword(const std::string& password) {
  // The lock activates an inactive session, so engine_session_ is set for the call.
  SessionLock lock(*this);
  engine_session_->AddPassword(password);
}

void TVoraSession::RemovePassword(const std::string& password) {
  SessionLock lock(*this);
  engine_session_->RemovePassword(password);
}

void TVoraSession::RemoveAllPasswords() {
  SessionLock lock(*this);
  engine_session_->RemoveAllPasswords();
}

bool TVoraSession::PasswordCallback() {
  if (OnPassword.Assigned()) {
    // An assigned OnPassword alone decides; the answer is false unless the handler sets it.
    bool continue_ = false;
    OnPassword(*this, continue_);
    return continue_;
  }
  // The dialog is copied under the list lock; without one the answer is false and the engine is
  // not asked to retry.
  const TVoraSessionList::TPasswordDialog dialog = Sessions().PasswordDialog();
  return dialog ? dialog(*this) : false;
}

}  // namespace telvora::dataset
