#include "importpipeline.h"

#include "signaturecheck.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>

namespace {

// For a list of files SQLite's page cache of the connection is made larger
// while it is imported: the lookups before every insert then find the pages
// of the events index in memory instead of reading them from the file again
// after every commit. The cache holds copies of the file's pages only; what is
// written and when it is synced stay the same. The size before is restored.
class LargerPageCache
{
public:
    LargerPageCache()
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (!db.isValid() || !db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
            return;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA cache_size")) || !q.next())
            return;
        m_before = q.value(0).toLongLong();
        q.finish();
        // Negative: KiB. 64 MiB, the pages of several million events' index entries.
        if (q.exec(QStringLiteral("PRAGMA cache_size = -65536")))
            m_set = true;
    }
    ~LargerPageCache()
    {
        if (!m_set)
            return;
        QSqlQuery q(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_before));
    }

private:
    qint64 m_before = 0;
    bool m_set = false;
};

} // namespace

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
    const LargerPageCache cache;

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
