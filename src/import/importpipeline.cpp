#include "importpipeline.h"

#include "signaturecheck.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>

int defaultImportLookAhead()
{
    // Preparing is a small part of storing a file (decoding runs at hundreds
    // of MB/s): two workers keep ahead of the writer; a few files each is
    // enough to smooth out a large one.
    return 6;
}

qsizetype importDownloadFiles(const QStringList &paths,
                              const std::function<bool(qsizetype index, const ImportResult &result)> &report,
                              const ImportPipelineOptions &options)
{
    // The trust store is taken here: building it reads the connection's
    // settings, which belong to this thread.
    std::optional<TrustStore> trust;
    if (importVerification())
        trust = importTrustStore();
    const TrustStore *trustStore = trust ? &*trust : nullptr;

    const int lookAhead = options.lookAhead < 0 ? defaultImportLookAhead() : options.lookAhead;
    if (lookAhead == 0) {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (options.beforePrepare)
                options.beforePrepare(i);
            PreparedDownload prepared = prepareDownloadFile(paths.at(i), trustStore);
            const ImportResult result = storePreparedDownload(prepared);
            if (report && !report(i, result))
                return i + 1;
        }
        return paths.size();
    }

    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
    // Prepared files in list order; the front is the next one to store.
    std::deque<std::future<PreparedDownload>> ahead;
    qsizetype next = 0; // the next path to hand to a worker
    auto submit = [&] {
        while (next < paths.size() && ahead.size() < size_t(lookAhead) + 1) {
            auto task = std::make_shared<std::packaged_task<PreparedDownload()>>(
                [path = paths.at(next), index = next, trustStore, &options] {
                    if (options.beforePrepare)
                        options.beforePrepare(index);
                    return prepareDownloadFile(path, trustStore);
                });
            ahead.push_back(task->get_future());
            pool.start([task] { (*task)(); });
            ++next;
        }
    };
    qsizetype reported = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        submit();
        PreparedDownload prepared = ahead.front().get();
        ahead.pop_front();
        submit();
        const ImportResult result = storePreparedDownload(prepared);
        prepared = PreparedDownload();
        reported = i + 1;
        if (report && !report(i, result))
            break;
    }
    // Files still being prepared are dropped; the pool waits for its workers.
    for (std::future<PreparedDownload> &f : ahead)
        f.wait();
    return reported;
}
