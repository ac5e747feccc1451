// One run of text with no break opportunity (letters only, as an id or a name joined without spaces) laid out
// at a new width: by a wrapping label, and by a message dialog whose text it is; and the dialog built around it.
// Each iteration asks for another width than the last few, so nothing laid out before is reused.
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QApplication>
#include <QLayout>
#include <UxBenchApplication.h>
#include <benchmark/benchmark.h>

namespace {

void ensureApplication()
{
    static char name[] = "UxWrapLayoutBench";
    tarsilon::bench::ensureUxApplication(name);
}

QString unbrokenRun(int length)
{
    QString run(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        run[i] = QChar('a' + i % 26);
    return run;
}

// Widths from 360 to 521 px, each another than the last few (a layout keeps the heights of a few widths).
int newWidth(int& step)
{
    return 360 + (step++ % 8) * 23;
}

void WrapLabelRelayout(benchmark::State& state)
{
    ensureApplication();
    UxWrapLabel label(unbrokenRun(int(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(label.heightForWidth(newWidth(step)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WrapLabelRelayout)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void MessageDialogRelayout(benchmark::State& state)
{
    ensureApplication();
    UxMessageDialog dialog(QStringLiteral("Cannot Open"), unbrokenRun(int(state.range(0))));
    // The layout of the dialog's texts, whose height the dialog asks for its width.
    QLayout* layout = dialog.findChild<QWidget*>(QStringLiteral("UxMessageDialogText"))->parentWidget()->layout();
    int step = 0;
    for (auto _ : state) {
        layout->invalidate();
        benchmark::DoNotOptimize(layout->totalHeightForWidth(newWidth(step)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MessageDialogRelayout)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void MessageDialogBuild(benchmark::State& state)
{
    ensureApplication();
    const QString text = unbrokenRun(int(state.range(0)));
    for (auto _ : state) {
        UxMessageDialog dialog(QStringLiteral("Cannot Open"), text);
        benchmark::DoNotOptimize(dialog.height());
    }
}
BENCHMARK(MessageDialogBuild)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
