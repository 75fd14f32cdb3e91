/*
 * Keeps the single process-wide session list: its constructor makes the default session as first
 * member, and sessions add and remove themselves through the friend members. Every accessor takes
 * the recursive lock, which sessions also hold across activation. StartEngine and StopEngine own
 * the shared engine session that the default session borrows while active.
 */
#include "dataset/vora_session_list.h"

#include <algorithm>

#include "dataset/dataset_error.h"
#include "dataset/field_def.h"
#include "dataset/vora_session.h"

namespace telvora::dataset {

TVoraSessionList& TVoraSessionList::Instance() {
  // Made on first call and destroyed at process exit.
  static TVoraSessionList list;
  return list;
}

TVoraSessionList& Sessions() { return TVoraSessionList::Instance(); }
TVoraSession& Session() { return Sessions().DefaultSession(); }

TVoraSessionList::TVoraSessionList() {
  default_session_owner_.reset(new TVoraSession(TVoraSession::DefaultTag{}));
  default_session_ = default_session_owner_.get();
  sessions_.push_back(default_session_);
}

TVoraSessionList::~TVoraSessionList() {
  std::lock_guard guard(lock_);
  // Sessions owned by components have gone with their owners; any still
  // active lose their engine sessions here, the default session last.
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    // Other sessions go first, last added first, because deactivating the default one stops the
    // engine.
    if (*it != default_session_) (*it)->SetActive(false);
  }
  default_session_->SetActive(false);
  std::erase(sessions_, default_session_);
  default_session_owner_.reset();
  default_session_ = nullptr;
}

TVoraSession* TVoraSessionList::FindSession(const std::string& name) {
  std::lock_guard guard(lock_);
  // An empty name means the default session, so GetSession with an empty name never fails.
  if (name.empty()) return default_session_;
  for (TVoraSession* session : sessions_) {
    if (SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TVoraSession& TVoraSessionList::GetSession(const std::string& name) {
  TVoraSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt(kInvalidSessionName, name);
  return *session;
}

int TVoraSessionList::Count() {
  std::lock_guard guard(lock_);
  return static_cast<int>(sessions_.size());
}

TVoraSession* TVoraSessionList::Sessions(int index) {
  std::lock_guard guard(lock_);
  return sessions_.at(static_cast<std::size_t>(index));
}

void TVoraSessionList::SetPasswordDialog(TPasswordDialog dialog) {
  std::lock_guard guard(lock_);
  password_dialog_ = std::move(dialog);
}

TVoraSessionList::TPasswordDialog TVoraSessionList::PasswordDialog() {
  std::lock_guard guard(lock_);
  return password_dialog_;
}

void TVoraSessionList::AddSession(TVoraSession* session) {
  std::lock_guard guard(lock_);
  sessions_.push_back(session);
}

void TVoraSessionList::RemoveSession(TVoraSession* session) {
  std::lock_guard guard(lock_);
  std::erase(sessions_, session);
}

int TVoraSessionList::TakeAutoNumber() {
  std::lock_guard guard(lock_);
  int number = 0;
  while (auto_numbers_.contains(number)) ++number;
  auto_numbers_.insert(number);
  return number;
}

void TVoraSessionList::FreeAutoNumber(int number) {
  std::lock_guard guard(lock_);
  auto_numbers_.erase(number);
}

engine::TDataSession& TVoraSessionList::StartEngine() {
  // Made once; a further StartEngine while it exists returns the same session.
  if (shared_engine_session_ == nullptr) shared_engine_session_ = std::make_unique<engine::TDataSession>();
  return *shared_engine_session_;
}

void TVoraSessionList::StopEngine() {
  // Current is cleared only if it pointed at the shared session, so it never dangles after the
  // reset.
  if (current_engine_session_ == shared_engine_session_.get()) current_engine_session_ = nullptr;
  shared_engine_session_.reset();
  // Sessions still active keep their tables, which the stopped engine no
  // longer serves: they fail with VORA_NOTINITIALIZED until closed.
  for (TVoraSession* session : sessions_) {
    // Every session still holding an engine session has it stopped; the default session has
    // already cleared its pointer, so the freed shared session is not reached.
    if (engine::TDataSession* engine_session = session->EngineSession()) engine_session->Stop();
  }
}

}  // namespace telvora::dataset
