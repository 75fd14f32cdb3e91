#pragma once
// The window a developer would otherwise build for the phone book with Qt
// alone, the yardstick of the window benchmark: a QTableView over a
// QSqlQueryModel on an SQLite database (Qt's QSQLITE driver), with the phone
// book's six columns in its grid's order, titles and widths, its font and
// window size, and a search box: as the user types, the model's query
// becomes the contacts whose Name starts with the text (LIKE 'text%').
//
// The LIKE is served by the index on Name: the connection turns on
// case_sensitive_like, under which SQLite answers a LIKE whose pattern
// starts with no wildcard by a range on an index of the column's own
// (binary) collation. EXPLAIN QUERY PLAN confirms it (SearchPlan()).
//
// Threads: GUI thread, after the application object exists.

#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <QTableView>
#include <QWidget>

namespace telvora::bench {

class TReferenceWindow : public QWidget {
 public:
  // Opens the database file and shows every contact, as the phone book
  // does on its start.
  explicit TReferenceWindow(const QString& database_file);
  ~TReferenceWindow() override;

  QLineEdit* SearchBox() const { return search_; }
  QTableView* Grid() const { return view_; }

  // What SQLite says it does for the search query.
  QString SearchPlan() const;

 private:
  void Search(const QString& text);

  QSqlDatabase database_;
  QSqlQueryModel* model_;
  QLineEdit* search_;
  QTableView* view_;
};

}  // namespace telvora::bench
