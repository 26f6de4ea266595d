// Hex view repaint: the median time of a full repaint of a view showing a 256 KiB Flash image
// (bytes of every value, marks of every kind), rendered into an image the size of the view, over
// the aim of 2 ms. Scrolls to another row before every repaint, so no two repaints draw the same
// rows.
//
//   bench-hexview-repaint [--rows N] [--repeats N] [--cyrillic] [--png FILE]
//
// --rows: rows shown below the header (32); --cyrillic: the character column by the Cyrillic code
// page instead of ASCII; --png writes the last repaint for a look.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/workspace/Workspace.h"
#include "gui/HexView.h"

int main(int argc, char** argv) {
  int rows = 32;
  int repeats = 400;
  std::string png;
  bool cyrillic = false;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--rows") == 0 && more) {
      rows = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--repeats") == 0 && more) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--cyrillic") == 0) {
      cyrillic = true;
    } else if (std::strcmp(argv[i], "--png") == 0 && more) {
      png = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--repeats N] [--cyrillic] [--png FILE]\n", argv[0]);
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  constexpr std::size_t kSize = 256 * 1024;
  vantor::Workspace workspace;
  std::vector<std::uint8_t> bytes(kSize);
  std::vector<std::uint8_t> marks(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    marks[i] = static_cast<std::uint8_t>((i / 3) % 7);
  }
  workspace.flash.Assign(bytes, "bench.bin");
  workspace.flash.SetMarks(0, marks);

  vantor::HexView view(workspace, workspace.flash);
  if (cyrillic) view.setCharacterTable(vantor::hexview::CharacterTable::kCyrillic);
  view.resize(view.sizeForRows(rows));
  view.show();
  QApplication::processEvents();

  const qreal ratio = view.devicePixelRatioF();
  QImage target((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(ratio);
  const int maximum = view.verticalScrollBar()->maximum();

  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(repeats));
  for (int i = -20; i < repeats; ++i) {  // the first 20 warm the caches and are not counted
    view.ScrollToRow(static_cast<int>((static_cast<long long>(i + 20) * 7919) % (maximum + 1)));
    const auto start = std::chrono::steady_clock::now();
    view.render(&target);
    const auto end = std::chrono::steady_clock::now();
    if (i >= 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p90 = ms[ms.size() * 9 / 10];
  constexpr double kAimMs = 2.0;

  std::printf("hex view repaint, 256 KiB image, %d rows of %d shown, %dx%d pixels (ratio %.2f), %s characters, "
              "%d repaints\n",
              view.rowsFitting(), static_cast<int>(vantor::hexview::RowCount(kSize)), view.width(), view.height(),
              ratio, cyrillic ? "Cyrillic" : "ASCII", repeats);
  std::printf("median %.3f ms, 90th percentile %.3f ms; median / aim (%.1f ms) = %.2f\n", median, p90, kAimMs,
              median / kAimMs);
  if (!png.empty() && !target.save(QString::fromStdString(png))) {
    std::fprintf(stderr, "cannot write %s\n", png.c_str());
    return 1;
  }
  return 0;
}
