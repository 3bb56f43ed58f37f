// RunController: the window's side of a search run. start() makes a SearchEngine with a fresh
// result queue and runs it on a detached thread (the process never waits for it); a 100 ms
// single-shot timer drains at most 1000 messages per tick, prepends the tick's found rows to
// the ResultsModel in one batch and turns the other messages into the status, progress and
// done signals. Polling ends only when "finish" has been handled.
//
// Ownership: the controller and the run thread share the engine (and through it the queue), so
// a run that outlives its controller still has a valid engine. Threads: every member function
// runs on the UI thread; the run thread only touches the engine and its queue.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "engine/search_config.h"
#include "engine/search_engine.h"

namespace qm {

class ResultsModel;

class RunController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    static constexpr int kMaxPerTick = 1000;

    // How a run is performed on its thread; the default calls engine.run(). Tests replace it
    // with a producer of their own.
    using RunFn = std::function<void(SearchEngine&)>;

    explicit RunController(ResultsModel* model, QObject* parent = nullptr);

    // Clears the model, makes the engine for this request and starts its run; the first tick
    // follows 100 ms later. Does nothing while a run is active.
    void start(SearchConfig config, RunFn run_fn = {});
    // Sets the current engine's stop flag; polling goes on until "finish".
    void stop();
    bool running() const { return running_; }
    // The current engine (the last one started), or null before the first start.
    SearchEngine* engine() const { return engine_.get(); }

    // One poll tick. Public so that tests and the window can drive it directly.
    void check_queue();

    // "<report_found>: <matched> (<size>) / <report_scanned>: <scanned>" from live counters.
    static QString status_line(const Stats& stats);

signals:
    // A "stats" message: the status line from the counters, and the action line.
    void status(const QString& status_line, const QString& action_line);
    // A "progress" message: the bar's value (0..100) and the action line, empty when the
    // message named no file (the action line then stays as it is).
    void progress_update(double percent, const QString& action_line);
    // The tick inserted rows on top; the view scrolls to its top.
    void rows_prepended();
    // "finish": the final summary for the status line and the status_done text for the action
    // line. START may be enabled again.
    void done(const QString& summary, const QString& action_line);
    // A "skipped" message: a file or folder the run could not search, and the engine's reason.
    void skipped(const QString& path, const QString& reason);
    // Emitted after every tick (for the window's and the harness's bookkeeping).
    void ticked();

private:
    ResultsModel* model_;
    std::shared_ptr<SearchEngine> engine_;
    std::shared_ptr<ResultQueue> queue_;
    QTimer timer_;
    bool running_ = false;
};

}  // namespace qm
