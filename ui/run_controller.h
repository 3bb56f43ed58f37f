// RunController: the window's side of a search run. start() makes a SearchEngine with a fresh
// result queue and runs it on a detached thread (the process never waits for it). A single-shot
// timer drains the queue: each tick takes messages until about kBudgetMs of UI work is spent
// (storing each found row in the ResultsModel included), shows the tick's rows with one model
// update and turns the other messages into the status, progress and done signals. A tick that
// stopped on its budget with messages left is followed at once (the event loop still runs in
// between, so input and painting never wait more than one budget); an idle tick waits kTickMs.
// Polling ends only when "finish" has been handled.
//
// The engine's log lines (delivery failures, copy failures, the summary) are gathered by a
// thread-safe sink and handed to the window on the next tick as log_lines().
//
// Ownership: the controller and the run thread share the engine (and through it the queue and
// the log), so a run that outlives its controller still has valid targets. Threads: every
// member function runs on the UI thread; the run thread only touches the engine, its queue and
// the log sink.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/search_config.h"
#include "engine/search_engine.h"

namespace qm {

class ResultsModel;
class RunLog;

class RunController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    static constexpr int kBudgetMs = 15;

    // How a run is performed on its thread; the default calls engine.run(). Tests replace it
    // with a producer of their own.
    using RunFn = std::function<void(SearchEngine&)>;
    // Milliseconds from any fixed point; the tick's budget is measured with it.
    using Clock = std::function<qint64()>;

    // `clock` defaults to a monotonic clock; tests give one of their own.
    explicit RunController(ResultsModel* model, QObject* parent = nullptr, Clock clock = {});
    ~RunController() override;

    // Clears the model, makes the engine for this request and starts its run; the first tick
    // follows 100 ms later. Does nothing while a run is active.
    void start(SearchConfig config, RunFn run_fn = {});
    // Sets the current engine's stop flag; polling goes on until "finish".
    void stop();
    bool running() const { return running_; }
    // True once STOP was pressed during the current (or last) run.
    bool stopped() const { return engine_ && engine_->stop_event.is_set(); }
    // The current engine (the last one started), or null before the first start.
    SearchEngine* engine() const { return engine_.get(); }
    // The delay before the next tick: 0 while a backlog is being drained, else kTickMs.
    int next_tick_ms() const { return timer_.interval(); }

    // One poll tick. Public so that tests and the window can drive it directly.
    void check_queue();

    // "<report_found>: <matched> (<size>) / <report_scanned>: <scanned>" from one snapshot of the
    // counters: matched is read before scanned, so found is never shown above scanned.
    static QString status_line(const Stats& stats);

signals:
    // A "stats" message: the status line from the counters, and the action line.
    void status(const QString& status_line, const QString& action_line);
    // A "progress" message: the bar's value (0..100) and the action line, empty when the
    // message named no file (the action line then stays as it is).
    void progress_update(double percent, const QString& action_line);
    // The tick inserted rows on top; the view scrolls to its top.
    void rows_prepended();
    // Lines the engine logged since the last tick, oldest first.
    void log_lines(const QStringList& lines);
    // "finish": the final summary for the status line and, for the action line, the
    // status_done text, or status_stopped when STOP was pressed. START may be enabled again.
    void done(const QString& summary, const QString& action_line);
    // A "skipped" message: a file or folder the run could not search, and the engine's reason.
    void skipped(const QString& path, SkipReason reason);
    // Emitted after every tick (for the window's and the harness's bookkeeping).
    void ticked();

private:
    ResultsModel* model_;
    Clock clock_;
    // The action line with the files searched per second, measured between status messages
    // (`now`: the tick's start).
    QString with_rate(QString action, qint64 now);
    static constexpr qint64 kRateMs = 1000;
    qint64 rate_from_ms_ = -1;
    std::int64_t rate_from_scanned_ = 0;
    QString rate_;
    std::shared_ptr<SearchEngine> engine_;
    std::shared_ptr<ResultQueue> queue_;
    std::shared_ptr<RunLog> log_;
    QTimer timer_;
    bool running_ = false;
};

}  // namespace qm
