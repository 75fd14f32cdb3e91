#include "reference_window.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

#include "app/cp1256_text.h"
#include "app/form1.h"
#include "app/window_font.h"

namespace telvora::bench {
namespace {

constexpr char kConnection[] = "reference";

// The phone book grid's columns, left to right, with their titles (code
// page 1256) and widths; 0 lets the view choose.
struct ReferenceColumn {
  const char* field;
  const char* title;
  int width;
};
constexpr ReferenceColumn kColumns[] = {
    {"Address", "\xC2\xCF\xD1\xD3", 175},
    {"Mobile", "\xD4\xE3\xC7\xD1\xE5 \xE3\xE6\xC8\xC7\xED\xE1", 0},
    {"Tel2", "\xD4\xE3\xC7\xD1\xE5 \xDD\x98\xD3", 80},
    {"Tel1", "\xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4 ", 80},
    {"Family", "\xE4\xC7\xE3 \xCE\xC7\xE4\xE6\xC7\xCF\x90\xED", 85},
    {"Name", "\xE4\xC7\xE3", 60},
};
// Where the phone book window has its search box and its grid.
constexpr int kSearchLeft = 172;
constexpr int kSearchTop = 96;
constexpr int kGridTop = 128;
// The phone book grid's rows: the script's ascent and the descent, and
// four rows more.
constexpr int kRowExtra = 4;

QString SelectClause() {
  QString columns;
  for (const ReferenceColumn& column : kColumns) {
    columns += (columns.isEmpty() ? "" : ", ") + QString::fromLatin1(column.field);
  }
  return "SELECT " + columns + " FROM PhoneBook";
}

QString SearchSql() { return SelectClause() + " WHERE Name LIKE ? ESCAPE '\\'"; }

// The typed text as the start of a LIKE pattern: its own % and _ (and the
// escape character) match only themselves.
QString LikePrefix(QString text) {
  text.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
  return text + '%';
}

void Check(const QSqlQuery& query) {
  if (query.lastError().isValid()) throw std::runtime_error(query.lastError().text().toStdString());
}

}  // namespace

TReferenceWindow::TReferenceWindow(const QString& database_file) {
  setFont(app::WindowFont());
  setLayoutDirection(Qt::RightToLeft);
  setFixedSize(app::kForm1ClientWidth, app::kForm1ClientHeight);

  database_ = QSqlDatabase::addDatabase("QSQLITE", kConnection);
  database_.setDatabaseName(database_file);
  if (!database_.open()) throw std::runtime_error(database_.lastError().text().toStdString());
  Check(QSqlQuery("PRAGMA case_sensitive_like = ON", database_));

  model_ = new QSqlQueryModel(this);
  model_->setQuery(QSqlQuery(SelectClause(), database_));
  Check(model_->query());
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    model_->setHeaderData(i, Qt::Horizontal, app::ScreenText(kColumns[i].title));
  }

  search_ = new QLineEdit(this);
  search_->setGeometry(kSearchLeft, kSearchTop, 121, 21);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { Search(text); });

  view_ = new QTableView(this);
  view_->setLayoutDirection(Qt::LeftToRight);
  view_->setGeometry(0, kGridTop, app::kForm1ClientWidth, app::kForm1ClientHeight - kGridTop);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(app::ScriptAscent(font()) + QFontMetrics(font()).descent() +
                                                 kRowExtra);
  view_->setModel(model_);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    if (kColumns[i].width > 0) view_->setColumnWidth(i, kColumns[i].width);
  }
}

TReferenceWindow::~TReferenceWindow() {
  // The model's query goes before the connection it runs on.
  model_->clear();
  database_.close();
}

void TReferenceWindow::Search(const QString& text) {
  if (text.isEmpty()) return;  // the last search stays, as in the phone book
  QSqlQuery query(database_);
  query.prepare(SearchSql());
  query.addBindValue(LikePrefix(text));
  query.exec();
  Check(query);
  model_->setQuery(std::move(query));
}

QString TReferenceWindow::SearchPlan() const {
  QSqlQuery query(database_);
  query.prepare("EXPLAIN QUERY PLAN " + SearchSql());
  query.addBindValue(LikePrefix("ab"));
  query.exec();
  Check(query);
  QString plan;
  while (query.next()) plan += (plan.isEmpty() ? "" : "; ") + query.value(3).toString();
  return plan;
}

}  // namespace telvora::bench
