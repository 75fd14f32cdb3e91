#include "app/call_wait.h"

#include <algorithm>
#include <string_view>

#include <QShowEvent>

#include "app/call_wait_texts.h"
#include "app/cp1256_text.h"
#include "app/focus_control.h"
#include "app/message_box.h"
#include "telephony/tel_phone.h"

namespace telvora::app {

namespace {

constexpr int kClientWidth = 326;
constexpr int kClientHeight = 139;
// The counter value whose tick hangs up (the tick that shows 0).
constexpr int kCountdownEnd = -1;
// The sentence's labels: where Label2 and Label3 end, and the gap each
// leaves to the label on its right, as defined.
constexpr int kSecondsRight = 133 + 12;
constexpr int kSentenceEndRight = 10 + 119;
constexpr int kSentenceGap = 4;

}  // namespace

TCallWait::TCallWait(QWidget* parent, telephony::TelPhone& phone)
    : TDialogForm(parent, kClientWidth, kClientHeight, ScreenText(CallWaitTexts().caption)), phone_(phone) {
  const TCallWaitTexts& texts = CallWaitTexts();
  setObjectName("CallWait");
  Panel1 = new TPanel(this, 7, 5, 313, 97);
  auto label = [this](int left, int top, int width, int height, std::string_view caption) {
    auto* created = new TLabel(Panel1, left, top, width, height);
    created->SetCaption(ScreenText(caption));
    return created;
  };
  Label1 = label(149, 16, 158, 13, texts.sentence_start);
  Label2 = label(133, 16, 12, 13, texts.design_seconds);
  Label3 = label(10, 16, 119, 13, texts.sentence_end);
  Label6 = label(152, 42, 100, 13, texts.number_caption);
  LBTel = label(104, 42, 25, 13, "");
  Label4 = label(265, 68, 41, 13, texts.status_caption);
  Label5 = label(121, 68, 137, 13, texts.status_dialling);
  LayOutSentence();
  QPalette red = Label6->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label6->setPalette(red);
  QPalette blue = LBTel->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  LBTel->setPalette(blue);

  Button1 = new TButton(this, 215, 110, 75, 25);
  Button1->setText(ScreenText(texts.hangup_caption));
  Button2 = new TButton(this, 112, 110, 98, 25);
  Button2->setText(ScreenText(texts.redial_caption));
  Button3 = new TButton(this, 32, 110, 75, 25);
  Button3->setText(ScreenText(texts.leave_caption));
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);

  TimerDisp = new QTimer(this);
  TimerDisp->setInterval(period_ms_);

  const std::pair<QObject*, const char*> names[] = {
      {Panel1, "Panel1"}, {Label1, "Label1"}, {Label2, "Label2"},   {Label3, "Label3"},
      {Label6, "Label6"}, {LBTel, "LBTel"},   {Label4, "Label4"},   {Label5, "Label5"},
      {Button1, "Button1"}, {Button2, "Button2"}, {Button3, "Button3"}, {TimerDisp, "TimerDisp"}};
  for (const auto& [object, name] : names) object->setObjectName(name);

  connect(TimerDisp, &QTimer::timeout, this, [this] { TimerDispTimer(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TCallWait::showEvent(QShowEvent* event) {
  TDialogForm::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TCallWait::FormShow() {
  LBTel->SetCaption(number_source_ != nullptr ? number_source_->text() : QString());
  counter_ = kCountdownStart;
  ShowSeconds(counter_);
  EnableTimer();
  Button1->setEnabled(true);
  FocusControl(Button1);
}

void TCallWait::TimerDispTimer() {
  ShowSeconds(counter_);
  --counter_;
  // Restarted before the hang-up: while a hang-up error box is open, ticks
  // go on arriving and only the one that reached the end hangs up.
  TimerDisp->stop();
  StartTimer();
  if (counter_ == kCountdownEnd) {
    Label5->SetCaption(ScreenText(CallWaitTexts().automatic_hangup));
    ReportHangupResult(phone_.Hangup());
    TimerDisp->stop();
    Button1->setEnabled(false);
    FocusControl(Button2);
  }
}

void TCallWait::Button1Click() {
  ShowSeconds(0);
  Label5->SetCaption(ScreenText(CallWaitTexts().manual_hangup));
  ReportHangupResult(phone_.Hangup());
  TimerDisp->stop();
  Button1->setEnabled(false);
  FocusControl(Button2);
}

void TCallWait::Button2Click() {
  // LBTel shows the number as the windows show stored bytes: each byte as a
  // different character (0xED as the Persian yeh, which falls back to it),
  // so encoding gives the dialled bytes back.
  const std::string number = ToCp1256(LBTel->text()).value_or(std::string());
  const int code = phone_.DialNumber(number, 0);
  if (code != 0) {
    std::string text;
    phone_.GetResultText(code, text);
    ShowMessage(this, CallWaitTexts().dial_error_prefix + text);
  } else {
    Button1->setEnabled(true);
  }
  counter_ = kCountdownStart;
  EnableTimer();
  FocusControl(Button1);
}

void TCallWait::Button3Click() { reject(); }

void TCallWait::ShowSeconds(int seconds) {
  Label2->SetCaption(QString::number(seconds));
  LayOutSentence();
}

void TCallWait::LayOutSentence() {
  Label2->SetDesignRight(std::min(kSecondsRight, Label1->x() - kSentenceGap));
  Label3->SetDesignRight(std::min(kSentenceEndRight, Label2->x() - kSentenceGap));
}

void TCallWait::StartTimer() {
  TimerDisp->setInterval(period_ms_);
  TimerDisp->start();
}

void TCallWait::EnableTimer() {
  // Enabling a running timer changes nothing: its next tick keeps its time.
  if (!TimerDisp->isActive()) StartTimer();
}

void TCallWait::ReportHangupResult(int code) {
  if (code == 0) return;
  std::string text;
  phone_.GetResultText(code, text);
  ShowMessage(this, CallWaitTexts().hangup_error_prefix + text);
}

}  // namespace telvora::app
