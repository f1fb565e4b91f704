#include "reportpdf.h"

#include "reportscheme.h"

#include <QEventLoop>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// A4 pages of fixed size; the charts are scaled to the page width.
const char *const printStyle = R"(<style>
@page { size: A4 portrait; margin: 0; }
html, body { margin: 0; padding: 0; background: white; }
.unit { display: flow-root; }
.page { width: 210mm; height: 296mm; padding: 12mm 12mm 10mm 12mm; box-sizing: border-box;
        position: relative; overflow: hidden; break-after: page; page-break-after: always; }
.page:last-child { break-after: auto; page-break-after: auto; }
.runhead { min-height: 8mm; margin-bottom: 2mm; font-size: 10pt; color: #333; border-bottom: 1px solid #999;
           box-sizing: border-box; }
.foot { position: absolute; left: 12mm; right: 12mm; bottom: 5mm; text-align: center; font-size: 9pt; color: #333; }
</style>)";

// Lays the body out in pages: a h1 starts a section (its text heads the
// following pages, wrapped when long), a h2 a day; a day stays in one piece
// when it fits on a page, and its heading never stays behind alone. Taller
// pieces are cut between their parts, tables between rows (the header row
// repeated; the first rows stay with the heading before them). A table wider
// than the page is scaled down to its width, so that no column is cut off. A
// h1 of class "newpage" (one letter of several) starts a new page.
const char *const pageScript = R"(<script>
(function () {
  var mm = 96 / 25.4;
  var innerW = (210 - 24) * mm;
  var body = document.body;
  var headH = 8 * mm;
  Array.prototype.slice.call(body.getElementsByTagName('h1')).forEach(function (h) {
    var hd = document.createElement('div');
    hd.className = 'runhead';
    hd.style.width = innerW + 'px';
    hd.textContent = h.textContent + ' (продолжение)';
    body.appendChild(hd);
    headH = Math.max(headH, hd.getBoundingClientRect().height);
    body.removeChild(hd);
  });
  var avail = (296 - 12 - 10) * mm - 10 * mm - headH;
  function fitWidth(d) {
    Array.prototype.slice.call(d.getElementsByTagName('table')).forEach(function (t) {
      for (var k = 0; k < 3; ++k) {
        var w = t.getBoundingClientRect().width;
        if (w <= innerW + 0.5) break;
        var z = (parseFloat(t.style.zoom) || 1) * innerW / w;
        t.style.zoom = String(Math.floor(z * 1000) / 1000);
      }
    });
  }
  var svgs = body.getElementsByTagName('svg');
  for (var i = 0; i < svgs.length; ++i) {
    var s = svgs[i];
    var w = parseFloat(s.getAttribute('width')), h = parseFloat(s.getAttribute('height'));
    if (w > 0 && h > 0) {
      s.setAttribute('viewBox', '0 0 ' + w + ' ' + h);
      if (w > innerW) { s.setAttribute('width', innerW); s.setAttribute('height', h * innerW / w); }
    }
  }
  var groups = [], cur = null, heading = '';
  Array.prototype.slice.call(body.childNodes).forEach(function (n) {
    var tag = n.nodeType === 1 ? n.tagName : '';
    if (tag === 'SCRIPT' || tag === 'STYLE') return;
    if (tag === 'H1') heading = n.textContent;
    if (tag === 'H1' || tag === 'H2' || !cur) { cur = { heading: heading, nodes: [] }; groups.push(cur); }
    cur.nodes.push(n);
  });
  var measure = document.createElement('div');
  measure.style.width = innerW + 'px';
  body.appendChild(measure);
  function unitOf(nodes) {
    var d = document.createElement('div');
    d.className = 'unit';
    nodes.forEach(function (n) { d.appendChild(n); });
    measure.appendChild(d);
    fitWidth(d);
    return d;
  }
  function height(d) { return d.getBoundingClientRect().height; }
  var units = [];
  groups.forEach(function (g) {
    var first = g.nodes[0];
    var brk = first.nodeType === 1 && first.classList.contains('newpage');
    var whole = unitOf(g.nodes);
    if (height(whole) <= avail) { units.push({ el: whole, h: height(whole), heading: g.heading, brk: brk }); return; }
    var parts = Array.prototype.slice.call(whole.childNodes);
    // Headings and captions right before a table share the page of its first rows.
    var lead = 0;
    parts.forEach(function (n, k) {
      if (n.nodeType === 1 && n.tagName === 'TABLE' && n.rows.length > 1) {
        var rows = Array.prototype.slice.call(n.rows), head = rows[0];
        var table = null, chunk = null;
        var room = lead > 0 && lead < avail / 2 ? avail - lead : avail;
        lead = 0;
        rows.slice(1).forEach(function (r) {
          if (!table) {
            table = n.cloneNode(false); table.appendChild(head.cloneNode(true));
            chunk = unitOf([table]);
          }
          table.appendChild(r);
          if (height(chunk) > room && table.rows.length > 2) {
            room = avail;
            table.removeChild(r);
            units.push({ el: chunk, h: height(chunk), heading: g.heading });
            table = n.cloneNode(false); table.appendChild(head.cloneNode(true)); table.appendChild(r);
            chunk = unitOf([table]);
          }
        });
        if (chunk) units.push({ el: chunk, h: height(chunk), heading: g.heading });
      } else {
        var u = unitOf([n]);
        var tag = n.nodeType === 1 ? n.tagName : '';
        var keep = tag === 'H1' || tag === 'H2' || tag === 'H3' || tag === 'P';
        lead = keep ? lead + height(u) : 0;
        units.push({ el: u, h: height(u), heading: g.heading, keep: keep, brk: brk && k === 0 });
      }
    });
    measure.removeChild(whole);
  });
  var pages = [], page = null, used = 0;
  units.forEach(function (u, k) {
    var need = u.h;
    if (u.keep && k + 1 < units.length) need += units[k + 1].h;
    if (!page || (u.brk && used > 0) || (used > 0 && used + Math.min(need, avail) > avail)) {
      page = { heading: u.heading, units: [] }; pages.push(page); used = 0;
    }
    page.units.push(u.el); used += u.h;
  });
  body.removeChild(measure);
  pages.forEach(function (p, i) {
    var pd = document.createElement('div');
    pd.className = 'page';
    if (i > 0 && p.heading) {
      var hd = document.createElement('div');
      hd.className = 'runhead';
      hd.textContent = p.heading + ' (продолжение)';
      pd.appendChild(hd);
    }
    p.units.forEach(function (u) { pd.appendChild(u); });
    var ft = document.createElement('div');
    ft.className = 'foot';
    ft.textContent = 'Страница ' + (i + 1) + ' из ' + pages.length;
    pd.appendChild(ft);
    body.appendChild(pd);
  });
  body.setAttribute('data-pages', String(pages.length));
})();
</script>)";

} // namespace

QByteArray printableReportDocument(const QByteArray &utf8Document)
{
    QByteArray doc = utf8Document;
    const qsizetype head = doc.indexOf("</head>");
    if (head >= 0)
        doc.insert(head, printStyle);
    else
        doc.prepend(printStyle);
    const qsizetype end = doc.lastIndexOf("</body>");
    if (end >= 0)
        doc.insert(end, pageScript);
    else
        doc.append(pageScript);
    return doc;
}

ReportPdfRenderer::ReportPdfRenderer(QObject *parent) : QObject(parent) {}

ReportPdfRenderer::~ReportPdfRenderer()
{
    delete m_page;
    delete m_profile;
}

bool ReportPdfRenderer::load(const QByteArray &utf8Document, int timeoutMs, QString *error)
{
    delete m_page;
    m_page = nullptr;
    delete m_profile;
    m_document = printableReportDocument(utf8Document);
    m_profile = newReportProfile(&m_document, nullptr);
    m_page = new QWebEnginePage(m_profile, nullptr);
    // The page lays itself out with its own script: the document is ours,
    // every text from a download in it is escaped, and nothing else loads.
    QWebEngineSettings *s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    bool ok = false;
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_page, &QWebEnginePage::loadFinished, &loop, [&](bool result) {
        finished = true;
        ok = result;
        loop.quit();
    });
    timer.start(timeoutMs);
    m_page->setUrl(reportDocumentUrl());
    if (!finished)
        loop.exec();
    if (!finished || !ok) {
        if (error)
            *error = QStringLiteral("Не удалось подготовить отчёт к печати");
        return false;
    }
    m_pages = 0;
    bool counted = false;
    m_page->runJavaScript(QStringLiteral("document.body.getAttribute('data-pages')"), [&](const QVariant &v) {
        m_pages = v.toString().toInt();
        counted = true;
        loop.quit();
    });
    if (!counted)
        loop.exec();
    return true;
}

QByteArray ReportPdfRenderer::renderPdf(const QByteArray &utf8Document, QString *error, int timeoutMs)
{
    if (!load(utf8Document, timeoutMs, error))
        return QByteArray();
    QByteArray pdf;
    bool done = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    m_page->printToPdf(
        [&](const QByteArray &result) {
            pdf = result;
            done = true;
            loop.quit();
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (!done)
        loop.exec();
    if (pdf.isEmpty() && error)
        *error = QStringLiteral("Не удалось записать отчёт в PDF");
    return pdf;
}
