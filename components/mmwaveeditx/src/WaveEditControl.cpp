/*
 * Turns dispatch calls by number into operations on one waveform view and reports back through an
 * event sink. Loading a file opens a reader, gets its peak overview from the cache, from the file
 * itself or by reading all samples, in that order, and then hands both to the view. The view is
 * held by a pointer that goes null when its parent deletes it, so calls that arrive later fail
 * instead of touching it.
 */
#include "WaveEditControl.h"

#include <QFileInfo>
#include <limits>
#include <new>

#include "StoredOverview.h"
#include "varnek/platform/Paths.h"

namespace mmwaveeditx {

namespace vp = varnek::platform;

namespace {

// Always answers false, so that a caller can record the reason and leave in one `return
// fail(...)`; `error` may be null.
bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// A zoom step given as any number.
bool toStep(const vp::DispatchArg& arg, double* out) {
    // `ok` tells only whether the value converts. A string such as "2.5" does, and stepFor may
    // still refuse the result.
    bool ok = false;
    *out = arg.value.toDouble(&ok);
    return ok;
}

// Needs a rate above 0. Fractions of a millisecond are cut off: 5,000,000 frames at 44,100 Hz are
// 113,378 ms, shown as 00:01:53.378.
QString durationText(int64_t frames, int rate) {
    const int64_t ms = frames * 1000 / rate;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace

WaveEditControl::WaveEditControl(QWidget* parent, const ViewLook& look, QSize size)
    : view_(new WaveView(parent)) {  // owned by this object, or by the parent if it goes first
    view_->setLook(look);
    view_->resize(size);
}

// data() is null once the parent has deleted the view, and deleting null does nothing, so the view
// is destroyed once in either order.
WaveEditControl::~WaveEditControl() { delete view_.data(); }

void WaveEditControl::raise(int32_t dispid, const std::vector<QVariant>& args) const {
    if (sink_) sink_(dispid, args);
}

bool WaveEditControl::openWaveFile(const QString& path, QString* error) {
    if (!view_) return fail(error, QStringLiteral("the control's window is gone"));
    if (path.isEmpty()) {
        // No file: the view lets go of the one it shows (its owner is about to replace it).
        view_->setSource({});
        return true;
    }
    // The cache is keyed by the absolute path, so the current directory has no part in it,
    // together with the identity of the file that was opened.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Filled by the failed open or the failed build; both end in the one error branch below.
    std::string why;
    std::unique_ptr<WavReader> reader =
        WavReader::open(varnek::platform::toEnginePath(absolute).toStdString(), &why);
    std::shared_ptr<const PeakOverview> overview;
    if (reader) {
        overview = cache_.find(absolute, reader->identity());
        if (!overview) {
            // The overview the file carries spares reading its samples.
            overview = StoredOverview::load(*reader);
            if (overview) {
                // No samples are read here, but the sink still sees a complete 0 to 100 run. A
                // cache hit raises no progress at all.
                raise(DISPID_OnProgressIndicator, {QVariant(int32_t(0))});
                raise(DISPID_OnProgressIndicator, {QVariant(int32_t(100))});
            } else {
                overview = PeakOverview::build(
                    *reader,
                    [this](int percent) {
                        raise(DISPID_OnProgressIndicator, {QVariant(int32_t(percent))});
                    },
                    &why);
            }
            if (overview) cache_.store(absolute, reader->identity(), overview);
        }
    }
    // This returns before setSource, which is why a failed load leaves the earlier file on show.
    if (!overview) {
        const QString text = QStringLiteral("Cannot open \"%1\": %2")
                                 .arg(QFileInfo(path).fileName(), QString::fromStdString(why));
        raise(DISPID_OnMessage, {QVariant(text)});
        return fail(error, text);
    }
    // Taken now because the reader is moved into the view below. The overview is shared, so its
    // frame count can still be asked for afterwards.
    const int rate = reader->sampleRate();
    const int channels = reader->channels();
    view_->setSource({overview, std::move(reader), rate});
    raise(DISPID_OnMessage, {QVariant(QStringLiteral("Loaded \"%1\": %2 channels, %3 Hz, %4")
                                          .arg(QFileInfo(path).fileName())
                                          .arg(channels)
                                          .arg(rate)
                                          .arg(durationText(overview->frames(), rate)))});
    return true;
}

bool WaveEditControl::invoke(int32_t dispid, std::vector<vp::DispatchArg>& args, QVariant* result,
                             QString* error) {
    if (!view_) return fail(error, QStringLiteral("the control's window is gone"));
    const auto wantArgs = [&](size_t n) {
        return args.size() == n ||
               fail(error, QStringLiteral("DISPID %1 takes %2 argument(s)").arg(dispid).arg(n));
    };
    switch (dispid) {
        case DISPID_OpenWaveFile:
            if (!wantArgs(1)) return false;
            // Only a real string is accepted; a number would otherwise convert quietly and be
            // looked up as a file name.
            if (args[0].value.metaType().id() != QMetaType::QString)
                return fail(error, QStringLiteral("OpenWaveFile takes a file path"));
            try {
                return openWaveFile(args[0].value.toString(), error);
            } catch (const std::bad_alloc&) {
                return fail(error, QStringLiteral("not enough memory for the file's overview"));
            }
        case DISPID_GetZoomStep:
            if (!wantArgs(0)) return false;
            if (result) *result = QVariant(int32_t(view_->zoomStep()));
            return true;
        case DISPID_GetScrollRange: {
            if (!wantArgs(2)) return false;
            // The results travel back in the arguments themselves, so both must be references.
            if (!args[0].byRef || !args[1].byRef)
                return fail(error,
                            QStringLiteral("GetScrollRange takes two arguments by reference"));
            // The interface carries 32-bit numbers. Four hours at 192 kHz with one sample per
            // column make 2,764,800,000 columns, which would not fit.
            const int64_t b =
                std::min<int64_t>(view_->maxScroll(), std::numeric_limits<int32_t>::max());
            args[0].value = QVariant(int32_t(0));
            args[1].value = QVariant(int32_t(b));
            return true;
        }
        case DISPID_ZoomOutTo:
        case DISPID_ZoomInTo: {
            double requested = 0;
            if (!wantArgs(1)) return false;
            if (!toStep(args[0], &requested))
                return fail(error, QStringLiteral("the zoom step must be a number"));
            // Both methods set the step outright; neither compares it with the current one.
            const auto step = ZoomModel::stepFor(static_cast<float>(requested));
            if (!step) return fail(error, QStringLiteral("the zoom step is not a number"));
            view_->setZoomStep(*step);
            return true;
        }
        default:
            // Properties go through getProperty and setProperty; only the error text differs here.
            if (ViewLook::isProperty(dispid))
                return fail(error, QStringLiteral("DISPID %1 is a property").arg(dispid));
            return fail(error, QStringLiteral("unknown DISPID %1").arg(dispid));
    }
}

bool WaveEditControl::getProperty(int32_t dispid, QVariant* value) const {
    return view_ && value && view_->look().get(dispid, value);
}

bool WaveEditControl::setProperty(int32_t dispid, const QVariant& value) {
    if (!view_) return false;
    // Changes a copy, so a refused id or value leaves the view's look untouched and causes no
    // repaint.
    ViewLook look = view_->look();
    if (!look.set(dispid, value)) return false;
    view_->setLook(look);
    return true;
}

}  // namespace mmwaveeditx
