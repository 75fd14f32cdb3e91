// telvora-bench-app [--size N] [--runs R] [--keys K] [--data DIR]: the phone
// book's window on a large PhoneBook table beside the window a developer
// would otherwise build with Qt alone (bench/reference_window.h: a
// QTableView over a QSqlQueryModel on SQLite holding the same contacts with
// the same five indexes). Not a test; `make bench` runs it.
//
// Every window runs offscreen in a child process of this program, started
// the same way:
// 1. Start-up: the time from starting the process to the first painted
//    frame of the window's grid (the table open), the median of R starts of
//    each window. A bare Qt window of the same size, and one painting a line
//    of Persian text in the window font, are timed alike as context: what
//    any Qt window costs, and what the text stack alone adds.
// 2. Search: K keystrokes (two-letter prefixes of the contacts' names; the
//    first letter is typed untimed, the second timed), each from the key
//    press in the search box to the grid painted again with the matching
//    contacts; median and 95th percentile. The engine alone building and
//    activating the same filters and reading the first record is timed as
//    context.
// 3. Memory: each window's peak resident size (VmHWM) at the end of its
//    search process, its own process, so that the peaks are its own.
//
// The contacts (N, default 1,000,000) are made once into DIR (default
// build/bench-data/window-N), both stores at once, and reused by later
// runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include "app/application.h"
#include "app/cp1256_text.h"
#include "app/form1.h"
#include "app/persian_keyboard.h"
#include "app/phone_book_windows.h"
#include "app/window_font.h"
#include "bench_rows.h"
#include "engine/cursor/data_cursor.h"
#include "engine/filters/filter.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/tables/phone_book_table.h"
#include "phone_book_names.h"
#include "phone_book_rows.h"
#include "reference_window.h"
#include "window_bench_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace app = telvora::app;
namespace bench = telvora::bench;
namespace engine = telvora::engine;

constexpr std::size_t kDefaultSize = 1'000'000;
constexpr int kDefaultRuns = 5;
constexpr int kDefaultKeys = 120;
constexpr std::uint64_t kSeed = 20261211;

constexpr char kMainWindow[] = "phone book window";
constexpr char kReferenceWindow[] = "QTableView over QSqlQueryModel, QSQLITE, LIKE 'ab%' on the Name index";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// The process's peak resident size so far, in kB.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// ------------------------------------------------------------ children

// Ends the process right after `widget` was painted the first time (the
// frame is flushed on the same pass through the event loop).
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, [] { std::_Exit(0); });
    return false;
  }
};

// Counts a widget's paints.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Types each prefix into the search box, its first letter untimed, and
// prints the milliseconds from the second key's press to the grid's next
// paint ("key MS"), then the process's peak resident size ("peak_kb KB").
void TypePrefixes(QLineEdit* box, QWidget* grid, const std::vector<std::string>& prefixes) {
  PaintCounter paints(grid);
  for (const std::string& prefix : prefixes) {
    const QString text = app::ScreenText(prefix);
    box->setText(text.left(1));
    QCoreApplication::processEvents();
    const int before = paints.count;
    const auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(1, 1));
    QApplication::sendEvent(box, &press);
    while (paints.count == before) QCoreApplication::processEvents();
    std::printf("key %.4f\n", Ms(Clock::now() - start));
    box->clear();
  }
  std::printf("peak_kb %ld\n", PeakResidentKb());
  std::fflush(stdout);
}

int ChildMain(int argc, char** argv, const std::string& folder, const std::vector<std::string>& prefixes) {
  // Line device 0 for the window's start (otherwise it reports its absence).
  ::setenv("TELVORA_LAB_LINES", "1", 1);
  app::TApplication application(argc, argv);
  app::TPhoneBookWindows windows;
  app::Form1->SetTableFolder(folder);
  if (prefixes.empty()) {
    FirstPaint paint(app::Form1->DBGrid1->viewport());
    app::Form1->show();
    return application.exec();
  }
  app::Form1->show();
  QCoreApplication::processEvents();
  // The keys carry their letters already.
  application.Keyboard().SetPersian(false);
  app::Form1->CheckBox1->setChecked(true);
  TypePrefixes(app::Form1->Edit1, app::Form1->DBGrid1->viewport(), prefixes);
  return 0;
}

int ChildReference(int argc, char** argv, const std::string& database, const std::vector<std::string>& prefixes) {
  QApplication application(argc, argv);
  app::InstallWindowFont();
  bench::TReferenceWindow window(QString::fromStdString(database));
  if (prefixes.empty()) {
    FirstPaint paint(window.Grid()->viewport());
    window.show();
    return application.exec();
  }
  std::printf("plan %s\n", window.SearchPlan().toStdString().c_str());
  window.show();
  QCoreApplication::processEvents();
  TypePrefixes(window.SearchBox(), window.Grid()->viewport(), prefixes);
  return 0;
}

int ChildTextLine(int argc, char** argv) {
  QApplication application(argc, argv);
  app::InstallWindowFont();
  QApplication::setFont(app::WindowFont());
  // A name and a number, as in the grid (code page 1256).
  QLabel window(app::FromCp1256("\xd3\xda\xed\xcf \xda\xd3\x98\xd1\xed 09121234567"));
  window.setFixedSize(app::kForm1ClientWidth, app::kForm1ClientHeight);
  FirstPaint paint(&window);
  window.show();
  return application.exec();
}

int ChildBare(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setFixedSize(app::kForm1ClientWidth, app::kForm1ClientHeight);
  FirstPaint paint(&window);
  window.show();
  return application.exec();
}

// ------------------------------------------------------------ the parent

struct ChildRun {
  bool ok = false;
  double ms = 0;      // from spawning the child to its exit
  double cpu_ms = 0;  // the child's own processor time (user and system), which other work slows less
  std::string output;
};

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; }

ChildRun RunChild(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (spawned == 0) {
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(pipe_ends[0], chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<std::size_t>(n));
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = Ms(Clock::now() - start);
    run.cpu_ms = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(pipe_ends[0]);
  return run;
}

std::vector<std::string> SearchPrefixes(std::size_t size, int count) {
  const std::vector<std::string> names =
      bench::MakePhoneBookNames(size, bench::kPhoneBookFields[bench::kName].size, kSeed);
  std::mt19937_64 random(kSeed + 5);
  std::uniform_int_distribution<std::size_t> pick(0, size - 1);
  std::vector<std::string> prefixes;
  while (static_cast<int>(prefixes.size()) < count) {
    const std::string& name = names[pick(random)];
    if (name.size() >= 2) prefixes.push_back(name.substr(0, 2));
  }
  return prefixes;
}

double EngineFilterMs(const fs::path& folder, const std::string& prefix) {
  engine::TDataSession session;
  engine::TDataDirectory& directory = session.OpenDirectory("", folder.string());
  double ms = 0;
  {
    engine::TDataCursor cursor(directory);
    cursor.SetTableName(std::string(engine::kPhoneBookTableName));
    cursor.OpenCursor();
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    const auto start = Clock::now();
    engine::TFilter* filter = cursor.AddFilter("name='" + prefix + "*'", {});
    cursor.ActivateFilter(filter);
    cursor.MoveFirst();
    cursor.MoveNext(buffer);
    ms = Ms(Clock::now() - start);
  }
  session.CloseDirectory(directory);
  return ms;
}

// A search child's keystroke times, peak resident size and other lines.
struct SearchRun {
  std::vector<double> keys_ms;
  double peak_mb = 0;
  std::string plan;
};

SearchRun Search(const fs::path& self, const std::string& mode, const std::string& store,
                 const std::vector<std::string>& prefixes) {
  std::vector<std::string> args = {mode, store};
  args.insert(args.end(), prefixes.begin(), prefixes.end());
  const ChildRun child = RunChild(self, args);
  if (!child.ok) throw std::runtime_error(mode + " failed:\n" + child.output);
  SearchRun run;
  std::istringstream lines(child.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("key ", 0) == 0) run.keys_ms.push_back(std::strtod(line.c_str() + 4, nullptr));
    if (line.rfind("peak_kb ", 0) == 0) run.peak_mb = std::strtod(line.c_str() + 8, nullptr) / 1024;
    if (line.rfind("plan ", 0) == 0) run.plan = line.substr(5);
  }
  if (run.keys_ms.size() != prefixes.size()) throw std::runtime_error(mode + " timed too few keys:\n" + child.output);
  return run;
}

void EmitWindowRow(const std::string& operation, const std::string& unit, double main, double reference) {
  bench::EmitBenchRow({"app", operation, kMainWindow, kReferenceWindow, unit, false, main, reference});
}

int RunBenchmark(int argc, char** argv) {
  std::size_t size = kDefaultSize;
  int runs = kDefaultRuns;
  int keys = kDefaultKeys;
  std::string data;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = bench::ParseBenchCount(argv[i + 1], "--size");
    if (std::strcmp(argv[i], "--runs") == 0) runs = static_cast<int>(bench::ParseBenchCount(argv[i + 1], "--runs"));
    if (std::strcmp(argv[i], "--keys") == 0) keys = static_cast<int>(bench::ParseBenchCount(argv[i + 1], "--keys"));
    if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path folder = data.empty() ? self.parent_path().parent_path() / "bench-data" /
                                             ("window-" + std::to_string(size))
                                       : fs::path(data);
  bench::MakeWindowBenchData(folder, size, kSeed);
  const auto began = Clock::now();
  const std::string table_folder = folder.string() + "/";
  const std::string database = (folder / bench::kReferenceDatabaseFile).string();
  std::printf("# Phone book window and reference window, %zu contacts\n", size);
  std::fflush(stdout);

  // 1. Start-up, the windows taking turns so that a change of load falls on
  // all of them.
  std::vector<double> main_ms, reference_ms, bare_ms, text_ms, main_cpu_ms, reference_cpu_ms;
  const auto start = [&](std::vector<std::string> args, std::vector<double>& ms, std::vector<double>* cpu_ms) {
    const ChildRun run = RunChild(self, args);
    if (!run.ok) throw std::runtime_error(args[0] + " failed:\n" + run.output);
    ms.push_back(run.ms);
    if (cpu_ms != nullptr) cpu_ms->push_back(run.cpu_ms);
  };
  for (int i = 0; i < runs; ++i) {
    start({"--child-main", table_folder}, main_ms, &main_cpu_ms);
    start({"--child-reference", database}, reference_ms, &reference_cpu_ms);
    start({"--child-bare"}, bare_ms, nullptr);
    start({"--child-text-line"}, text_ms, nullptr);
  }
  const double main_cpu = Median(main_cpu_ms);
  const double reference_cpu = Median(reference_cpu_ms);
  const double main_start = Median(main_ms);
  const double reference_start = Median(reference_ms);
  const double bare_start = Median(bare_ms);
  const double text_start = Median(text_ms);
  std::printf("start to first painted frame, median of %d: phone book window %.1f ms; reference window %.1f ms; "
              "ratio %.2f (target at most 1.0)\n",
              runs, main_start, reference_start, Ratio(main_start, reference_start));
  std::printf("  processor time of the same starts, median: phone book window %.1f ms; reference window %.1f ms; "
              "ratio %.2f\n",
              main_cpu, reference_cpu, Ratio(main_cpu, reference_cpu));
  std::printf("  bare Qt window %.1f ms; window painting one line of text %.1f ms\n", bare_start, text_start);
  std::fflush(stdout);

  // 2. and 3. Search and memory.
  const std::vector<std::string> prefixes = SearchPrefixes(size, keys);
  const SearchRun main = Search(self, "--search-main", table_folder, prefixes);
  const SearchRun reference = Search(self, "--search-reference", database, prefixes);
  std::vector<double> engine_ms;
  for (const std::string& prefix : prefixes) engine_ms.push_back(EngineFilterMs(folder, prefix));
  const double main_median = Median(main.keys_ms), main_p95 = Percentile95(main.keys_ms);
  const double reference_median = Median(reference.keys_ms), reference_p95 = Percentile95(reference.keys_ms);
  std::printf("keystroke to repainted grid, %d keys: phone book window median %.2f ms, p95 %.2f ms; "
              "reference window median %.2f ms, p95 %.2f ms; ratios %.2f and %.2f (target at most 1.0)\n",
              keys, main_median, main_p95, reference_median, reference_p95, Ratio(main_median, reference_median),
              Ratio(main_p95, reference_p95));
  std::printf("  engine filter alone: median %.2f ms, p95 %.2f ms\n", Median(engine_ms), Percentile95(engine_ms));
  std::printf("  reference search plan: %s\n", reference.plan.c_str());
  std::printf("peak resident size: phone book window %.1f MB; reference window %.1f MB\n", main.peak_mb,
              reference.peak_mb);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("benchmark ran %.1f s (data made before it excluded); load average %.2f, %.2f, %.2f\n", seconds,
              load[0], load[1], load[2]);

  const std::string contacts = std::to_string(size) + " contacts";
  EmitWindowRow("start to first painted frame, " + contacts + ", median of " + std::to_string(runs) + " starts", "s",
                main_start / 1000, reference_start / 1000);
  EmitWindowRow("start to first painted frame, processor time, " + contacts + ", median of " + std::to_string(runs) +
                    " starts",
                "s", main_cpu / 1000, reference_cpu / 1000);
  const std::string keystrokes = ", " + contacts + ", " + std::to_string(keys) + " two-letter Name prefixes";
  EmitWindowRow("keystroke to repainted grid, median" + keystrokes, "s", main_median / 1000, reference_median / 1000);
  EmitWindowRow("keystroke to repainted grid, 95th percentile" + keystrokes, "s", main_p95 / 1000,
                reference_p95 / 1000);
  EmitWindowRow("peak resident size (VmHWM) after start and the keystrokes, " + contacts, "MB", main.peak_mb,
                reference.peak_mb);
  char note[320];
  std::snprintf(note, sizeof note,
                "every window offscreen in its own process; the reference window's SQLite database holds the same "
                "contacts with the same five indexes, its search plan: %s",
                reference.plan.c_str());
  bench::EmitBenchNote("app", note);
  std::snprintf(note, sizeof note,
                "context, start to first painted frame: a bare Qt window of the same size %.1f ms median; one "
                "painting a line of Persian text in the window font %.1f ms",
                bare_start, text_start);
  bench::EmitBenchNote("app", note);
  std::snprintf(note, sizeof note,
                "context, the engine alone setting the same filters and reading the first record: %.2f ms median, "
                "%.2f ms 95th percentile",
                Median(engine_ms), Percentile95(engine_ms));
  bench::EmitBenchNote("app", note);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strncmp(argv[1], "--child-", 8) == 0 || std::strncmp(argv[1], "--search-", 9) == 0)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  try {
    if (argc >= 3) {
      const std::string mode = argv[1];
      const std::vector<std::string> prefixes(argv + 3, argv + argc);
      if (mode == "--child-main") return ChildMain(argc, argv, argv[2], {});
      if (mode == "--child-reference") return ChildReference(argc, argv, argv[2], {});
      if (mode == "--search-main") return ChildMain(argc, argv, argv[2], prefixes);
      if (mode == "--search-reference") return ChildReference(argc, argv, argv[2], prefixes);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--child-text-line") == 0) return ChildTextLine(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--child-bare") == 0) return ChildBare(argc, argv);
    return RunBenchmark(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "telvora-bench-app: %s\n", e.what());
    return 1;
  }
}
