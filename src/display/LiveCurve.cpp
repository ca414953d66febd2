#include "LiveCurve.h"

#include "PlotAdapter.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>

#include <algorithm>
#include <cmath>

namespace {

// Qwt draws a long polyline on the raster engine in pieces of this many
// segments (its cost grows faster than the length); the kept picture is made
// of the same pieces, so that it draws exactly what Qwt would.
constexpr int PieceSegments = 6;

// A gap of the polyline: the point standing for a sample that is not a
// finite number.
bool isGap(const QPointF &p)
{
    return !std::isfinite(p.x()) || !std::isfinite(p.y());
}

bool samePoint(const QPointF &a, const QPointF &b)
{
    return a == b || (isGap(a) && isGap(b));
}

// The samples from..to mapped as the mapper maps them, piece by piece: each
// sample that is not a finite number stays as a gap between the pieces
// around it.
QPolygonF mapPieces(const QwtPointMapper &mapper, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QwtPointSeriesData &series, int from, int to)
{
    QPolygonF mapped;
    int start = from;
    for (int i = from; i <= to + 1; ++i) {
        if (i <= to && !isGap(series.sample(size_t(i))))
            continue;
        if (i > start) {
            const QPolygonF piece = mapper.toPolygonF(xMap, yMap, &series, start, i - 1);
            if (mapped.isEmpty())
                mapped = piece;
            else
                mapped += piece;
        }
        if (i <= to)
            mapped.append(QPointF(qQNaN(), qQNaN()));
        start = i + 1;
    }
    return mapped;
}

// Calls draw(points, count) for the `count` points at once when they hold no
// gap, else for each run of two or more points between the gaps.
template <typename Draw>
void forEachPiece(const QPointF *points, int count, Draw draw)
{
    if (std::none_of(points, points + count, isGap)) {
        draw(points, count);
        return;
    }
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && !isGap(points[i]))
            continue;
        if (i - start >= 2)
            draw(points + start, i - start);
        start = i + 1;
    }
}

// The samples that stand alone between two gaps, or between a gap and an
// end of the series: a piece of one point, which no line segment draws. A
// series without a gap has none.
QVector<QPointF> isolatedSamples(const QPolygonF &samples)
{
    QVector<QPointF> isolated;
    const int n = samples.size();
    if (std::none_of(samples.cbegin(), samples.cend(), isGap))
        return isolated;
    for (int i = 0; i < n; ++i) {
        if (isGap(samples.at(i)))
            continue;
        if ((i == 0 || isGap(samples.at(i - 1))) && (i + 1 == n || isGap(samples.at(i + 1))))
            isolated.append(samples.at(i));
    }
    return isolated;
}

// Each isolated sample as a dot of the pen's colour, so that the reading
// shows where no segment can; those outside the rectangle are left out.
void drawIsolated(QPainter *painter, const QVector<QPointF> &isolated, const QwtScaleMap &xMap,
                  const QwtScaleMap &yMap, const QRectF &rect)
{
    if (isolated.isEmpty())
        return;
    const QPen pen = painter->pen();
    const qreal radius = qMax(qreal(2.5), 1.5 * pen.widthF());
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    for (const QPointF &sample : isolated) {
        const QPointF at(xMap.transform(sample.x()), yMap.transform(sample.y()));
        if (rect.contains(at))
            painter->drawEllipse(at, radius, radius);
    }
    painter->restore();
}

// The polyline clipped piece by piece, its gaps kept.
QPolygonF clipPieces(const QRectF &rect, const QPolygonF &polyline)
{
    QPolygonF clipped;
    int start = 0;
    const int n = polyline.size();
    for (int i = 0; i <= n; ++i) {
        if (i < n && !isGap(polyline.at(i)))
            continue;
        if (i > start)
            clipped += QwtClipper::clipPolygonF(rect, polyline.mid(start, i - start), false);
        if (i < n)
            clipped.append(polyline.at(i));
        start = i + 1;
    }
    return clipped;
}

bool sameMap(const QwtScaleMap &a, const QwtScaleMap &b)
{
    return a.s1() == b.s1() && a.s2() == b.s2() && a.p1() == b.p1() && a.p2() == b.p2()
           && a.transformation() == b.transformation();
}

// Whether every point lies within the rectangle, edges included (then the
// clipper leaves the polyline as it is); gaps are left out.
bool allInside(const QPolygonF &polyline, const QRectF &rect)
{
    for (const QPointF &p : polyline) {
        if (isGap(p))
            continue;
        if (!(p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() && p.y() <= rect.bottom()))
            return false;
    }
    return true;
}

// Whether an image drawn in the painter's logical coordinates lands on the
// device pixel for pixel: no scaling, whole-pixel offsets only.
bool pixelAligned(const QPainter *painter)
{
    const QTransform t = painter->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

// The pieces of the polyline drawn from final samples, drawn once into an
// image and composed at every draw (composing what was drawn on a clear
// image is drawing it directly, up to rounding), with what they were drawn
// under.
struct LiveCurve::Picture
{
    QImage image;
    QRect rect;  // in the painter's logical coordinates
    QPen pen;
    QPainter::RenderHints hints;
    QwtScaleMap xMap;
    QwtScaleMap yMap;
    quint64 generation = 0;
    bool valid = false;
    // Pieces drawn: the polyline's points up to this index (a multiple of
    // the piece length), and that last point, to check that the polyline
    // still runs through it.
    int end = 0;
    QPointF endPoint;

    void drop()
    {
        valid = false;
        end = 0;
    }
};

LiveCurve::LiveCurve() : m_picture(std::make_unique<Picture>()) {}

LiveCurve::~LiveCurve() = default;

int LiveCurve::keptPicturePoints() const
{
    return m_picture->valid && m_picture->end > 0 ? m_picture->end + 1 : 0;
}

void LiveCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &canvasRect, int from, int to) const
{
    const auto *live = dynamic_cast<const LiveSeriesData *>(data());
    const bool fitted = testCurveAttribute(Fitted) && curveFitter();
    const bool filled = brush().style() != Qt::NoBrush && brush().color().alpha() > 0;
    if (!live || fitted || filled || from != 0 || to != int(dataSize()) - 1) {
        m_picture->drop();
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }

    // The same steps as the plain curve's, on the reduced samples: mapped,
    // weeded, clipped. The final samples are mapped apart from the rest, so
    // that their part of the polyline is the same at every draw.
    const QPolygonF samples = live->visibleSamples(xMap);
    if (samples.isEmpty()) {
        m_picture->drop();
        return;
    }
    const int finalCount = qBound(0, live->finalSampleCount(), int(samples.size()));
    const QwtPointSeriesData series(samples);
    QwtPointMapper mapper;
    mapper.setFlag(QwtPointMapper::RoundPoints, QwtPainter::roundingAlignment(painter));
    const bool weeded = testPaintAttribute(FilterPoints);
    mapper.setFlag(QwtPointMapper::WeedOutPoints, weeded);
    mapper.setBoundingRect(canvasRect);
    QPolygonF polyline;
    if (finalCount > 0)
        polyline = mapPieces(mapper, xMap, yMap, series, 0, finalCount - 1);
    const int stable = polyline.size();
    if (finalCount < samples.size()) {
        const QPolygonF open = mapPieces(mapper, xMap, yMap, series, finalCount, int(samples.size()) - 1);
        // Weeding runs across the seam as it does over the whole polyline.
        const int skip =
            weeded && stable > 0 && !open.isEmpty() && !isGap(open.first()) && open.first() == polyline.last() ? 1 : 0;
        polyline.reserve(stable + open.size() - skip);
        for (int i = skip; i < open.size(); ++i)
            polyline.append(open.at(i));
    }

    const qreal penWidth = qMax(qreal(1.0), painter->pen().widthF());
    const QRectF clipRect = canvasRect.adjusted(-penWidth, -penWidth, penWidth, penWidth);
    drawIsolated(painter, isolatedSamples(samples), xMap, yMap, clipRect);
    const bool inside = allInside(polyline, clipRect);
    if (!inside && testPaintAttribute(ClipPolygons))
        polyline = clipPieces(clipRect, polyline);

    // Qwt draws long polylines in short pieces, each starting the dash
    // pattern afresh, so a dense dashed curve came out solid; one polyline
    // keeps the pattern running along the curve.
    if (painter->pen().style() != Qt::SolidLine) {
        m_picture->drop();
        forEachPiece(polyline.constData(), polyline.size(),
                     [painter](const QPointF *points, int count) { painter->drawPolyline(points, count); });
        return;
    }
    const QPaintEngine *engine = painter->paintEngine();
    const bool keepable = inside && QwtPainter::polylineSplitting() && engine
                          && engine->type() == QPaintEngine::Raster && pixelAligned(painter)
                          && painter->opacity() == 1.0
                          && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!keepable) {
        m_picture->drop();
        forEachPiece(polyline.constData(), polyline.size(), [painter](const QPointF *points, int count) {
            QwtPainter::drawPolyline(painter, points, count);
        });
        return;
    }

    Picture &picture = *m_picture;
    const int margin = int(std::ceil(penWidth)) + 2;
    const QRect rect = canvasRect.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    if (!picture.valid || picture.rect != rect || picture.pen != painter->pen()
        || picture.hints != painter->renderHints() || !sameMap(picture.xMap, xMap) || !sameMap(picture.yMap, yMap)
        || picture.generation != live->reductionGeneration()
        || (picture.end > 0 && (picture.end >= stable || !samePoint(polyline.at(picture.end), picture.endPoint)))) {
        if (picture.image.size() != rect.size())
            picture.image = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
        picture.image.fill(Qt::transparent);
        picture.rect = rect;
        picture.pen = painter->pen();
        picture.hints = painter->renderHints();
        picture.xMap = xMap;
        picture.yMap = yMap;
        picture.generation = live->reductionGeneration();
        picture.valid = true;
        picture.end = 0;
    }

    // Whole pieces within the final part join the kept picture.
    int start = picture.end;
    if (start + PieceSegments < stable) {
        QPainter keeper(&picture.image);
        keeper.setRenderHints(picture.hints);
        keeper.translate(-rect.topLeft());
        keeper.setPen(picture.pen);
        for (; start + PieceSegments < stable; start += PieceSegments)
            forEachPiece(polyline.constData() + start, PieceSegments + 1,
                         [&keeper](const QPointF *points, int count) { keeper.drawPolyline(points, count); });
        picture.end = start;
        picture.endPoint = polyline.at(start);
    }
    if (picture.end > 0)
        painter->drawImage(rect.topLeft(), picture.image);
    // The rest as Qwt draws it.
    const int n = polyline.size();
    for (; start < n; start += PieceSegments)
        forEachPiece(polyline.constData() + start, qMin(PieceSegments + 1, n - start),
                     [painter](const QPointF *points, int count) { painter->drawPolyline(points, count); });
}
