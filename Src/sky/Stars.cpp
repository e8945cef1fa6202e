/*
 * Turns star catalogue text into records, the records into points and glares on a sphere of the
 * sky's radius, and draws them together with the planets. The constructor chooses a catalogue,
 * counts it, sizes the vertex buffer from the count and then fills it, an order that a later
 * LoadStarCatalog repeats. Draw refreshes vertices that have grown stale, works out one rotation
 * for the frame and applies it to the points and, through DrawGlares, to the glares. Whether the
 * context has a star program decides both what the vertices hold and which drawing path is taken,
 * so filling and drawing have to agree on it.
 */
#include "Stars.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "Glare.h"
#include "GlareManager.h"
#include "billboards/BillboardBufferProvider.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/Profiler.h"
#include "core/ThreadCameraStreamData.h"
#include "platform/Platform.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ScopedConstantPrep.h"
#include "shaders/StarShader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Nimbara {

namespace {

// ParseStarRecord sizes its field arrays with this and then reads the fixed indices 0 to 7, so a
// change here has to go together with those reads.
constexpr int kFieldCount = 8;
// Longest field text that is parsed; a longer field is cut (no decimal number needs more).
constexpr size_t kMaxFieldLength = 63;

// The longest prefix of [begin, end) that is a decimal number: optional sign, digits with an
// optional point, an optional exponent. Returns its end (begin when there is none).
const char* DecimalPrefixEnd(const char* begin, const char* end)
{
    const char* p = begin;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    // At least one digit is required before or after the point: "5." and ".5" are numbers, while
    // "-" and "." alone give back begin, which ParseRealField turns into 0.
    bool any = p > digits;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        any = any || p > fraction;
    }
    if (!any)
        return begin;
    // The exponent is taken only if a digit follows it. In "2e+" the scan through q finds none, p
    // stays behind the 2, and the field reads as 2.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        const char* exponent = q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
        if (q > exponent)
            p = q;
    }
    return p;
}

const char* SkipSpaces(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// A real field: leading spaces skipped, the decimal prefix read in the C locale; 0 when there is
// none or it does not fit a double.
double ParseRealField(const char* begin, const char* end)
{
    begin = SkipSpaces(begin, end);
    const char* stop = DecimalPrefixEnd(begin, end);
    if (stop == begin)
        return 0;
    // The field lies inside a larger text and ends at a comma or line end, not at a NUL, so it is
    // copied to get the terminator the C string parser needs.
    char text[kMaxFieldLength + 1];
    const size_t n = std::min(static_cast<size_t>(stop - begin), kMaxFieldLength);
    std::memcpy(text, begin, n);
    text[n] = '\0';
    const double value = Platform::ParseDoubleC(text);
    return std::isfinite(value) ? value : 0;
}

// A colour field: leading spaces skipped, a decimal integer; its low eight bits (two's complement
// for negative values), 0 when unreadable. Accumulated modulo 256, so any length is safe.
unsigned char ParseColorField(const char* begin, const char* end)
{
    const char* p = SkipSpaces(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // Masking at each digit gives the same result as masking the whole number once, without
    // overflow on long input: "300" runs 3, 30, 300 & 255 = 44.
    unsigned value = 0;
    while (p < end && *p >= '0' && *p <= '9')
        value = (value * 10u + static_cast<unsigned>(*p++ - '0')) & 0xFFu;
    // "-1" gives 256 - 1 = 255. The mask matters for a value of 0, where 256 - 0 would otherwise
    // leave 256.
    if (negative)
        value = (256u - value) & 0xFFu;
    return static_cast<unsigned char>(value);
}

// Angles are in radians. Right ascension 0 with declination 0 lands on +x, and declination pi/2
// lands on +z, the celestial pole, whatever the right ascension.
Vector3 SpherePoint(double radius, double rightAscension, double declination)
{
    const double cd = std::cos(declination);
    return Vector3(radius * std::cos(rightAscension) * cd, radius * std::sin(rightAscension) * cd,
                   radius * std::sin(declination));
}

// The u and v pair is not a texture position here: for the star program the callers store the
// magnitude in u and the brightness in v, and without a program the star vertices get 0 in both.
void SetVertex(Vertex& v, const Vector3& position, const Color& color, double u, double vCoord)
{
    v.SetPosition(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z), 1.0f);
    v.SetColor(color);
    v.u = static_cast<float>(u);
    v.v = static_cast<float>(vCoord);
    v.s = 0;
    v.t = 0;
}

// The star program of the context, or null.
void* StarProgram(ThreadCameraStreamData* context)
{
    // Null stands for "draw without a program", not for an error: BuildStarVertices and
    // UpdatePlanets then put the brightness into the vertex colour, and Draw puts the rotation
    // into the modelview matrix.
    if (!context || !context->GetRendererIfCreated())
        return nullptr;
    StarShader* set = context->GetStarShader();
    return set ? set->GetShader() : nullptr;
}

}  // namespace

// Catalogue text ----------------------------------------------------------------------------------

bool StarCatalogReader::ParseStarRecord(const char* line, int length, StarRecord& record)
{
    if (!line || length < 0)
        return false;
    const char* end = line + length;
    const char* fieldBegin[kFieldCount];
    const char* fieldEnd[kFieldCount];
    int fields = 0;
    const char* p = line;
    // Splits at commas without copying. The eighth field stops at the next comma, which is how
    // later fields are ignored. A comma at the very end leaves p equal to end, so the search
    // covers zero bytes and an empty last field is recorded; it still counts towards the eight and
    // reads as 0.
    while (fields < kFieldCount) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        fieldBegin[fields] = p;
        fieldEnd[fields] = comma ? comma : end;
        ++fields;
        if (!comma)
            break;
        p = comma + 1;
    }
    // Checked before the first assignment to record, so a short line leaves the caller's record as
    // it was.
    if (fields < kFieldCount)
        return false;
    record.magnitude = ParseRealField(fieldBegin[0], fieldEnd[0]);
    record.rightAscension = ParseRealField(fieldBegin[1], fieldEnd[1]);
    record.declination = ParseRealField(fieldBegin[2], fieldEnd[2]);
    record.red = ParseColorField(fieldBegin[3], fieldEnd[3]);
    record.green = ParseColorField(fieldBegin[4], fieldEnd[4]);
    record.blue = ParseColorField(fieldBegin[5], fieldEnd[5]);
    record.properMotionRightAscension = ParseRealField(fieldBegin[6], fieldEnd[6]);
    record.properMotionDeclination = ParseRealField(fieldBegin[7], fieldEnd[7]);
    return true;
}

int StarCatalogReader::ParseCatalog(const char* text, size_t length, NbVector<StarRecord>& records)
{
    // Cleared ahead of the null test, so a null text also leaves an empty list instead of earlier
    // records.
    records.clear();
    if (!text)
        return 0;
    int skipped = 0;
    int lineNumber = 0;
    const char* end = text + length;
    const char* p = text;
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = feed ? feed : end;
        ++lineNumber;
        // A trailing carriage return (a file written with CR LF ends) belongs to no field.
        const char* contentEnd = lineEnd;
        // The length test comes first because contentEnd[-1] on an empty line would read the byte
        // before that line.
        if (contentEnd > p && contentEnd[-1] == '\r')
            --contentEnd;
        // The NUL a text read appends is no line of its own.
        if (!feed && contentEnd - p == 1 && *p == '\0')
            break;
        // Empty lines raise lineNumber, so messages match the numbering of a text editor, but they
        // are neither records nor counted as skipped.
        if (contentEnd > p) {
            StarRecord record{};
            if (ParseStarRecord(p, static_cast<int>(std::min<ptrdiff_t>(contentEnd - p, INT32_MAX)), record)) {
                // An exact comparison works because the end magnitude is a whole number that a
                // double holds exactly. Text after this record is not read, so bad lines there are
                // not counted either.
                if (record.magnitude == kStarCatalogEndMagnitude)
                    break;
                records.push_back(record);
            } else {
                ++skipped;
                std::printf("Star catalogue line %d has fewer than eight fields; skipped.\n", lineNumber);
            }
        }
        p = feed ? feed + 1 : end;
    }
    return skipped;
}

// Stars ------------------------------------------------------------------------------------------

Stars::Stars(Ephemeris* ephemeris_, GlareManager* glareManager_, bool shaderMode_, BillboardBufferProvider* provider_,
             ThreadCameraStreamData* context_)
    : ephemeris(ephemeris_), glareManager(glareManager_), shaderMode(shaderMode_), provider(provider_),
      context(context_), catalog(kBuiltInStarCatalog)
{
    Configuration::GetDoubleValue("minimum-star-magnitude", minimumStarMagnitude);
    Configuration::GetDoubleValue("star-magnitude-adjustment", magnitudeAdjustment);
    minimumGlareMagnitude = 1.0;
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("minimum-star-glare-magnitude"), minimumGlareMagnitude);
    Configuration::GetFloatValue("star-maximum-light-pollution", maximumLightPollution);
    Configuration::GetBoolValue("disable-star-glare", glaresDisabled);
    // Glares need a manager with a shader for this context; without one they are off whatever the
    // setting says, and no glare objects are made below.
    if (!glareManager || !glareManager->HasShader(context))
        glaresDisabled = true;
    double skyBoxSize = 100;
    Configuration::GetDoubleValue("sky-box-size", skyBoxSize);
    // The radius is half the box edge: an edge of 100 with a unit scale of 1 gives 50.
    skyRadius = static_cast<float>(skyBoxSize * Atmosphere::unitScale / 2);
    Configuration::GetBoolValue("geocentric-z-is-up", geocentricZIsUp);
    Configuration::GetBoolValue("z-is-on-prime-meridian", zIsOnPrimeMeridian);

    const char* catalogFile = nullptr;
    // The name "none" keeps the built-in table, and so does a failed load, since LoadStarCatalog
    // replaces the catalogue only on success. The constructed flag is still false here, so the
    // load leaves counting and vertex building to the steps below.
    if (Configuration::GetStringValue("star-catalog-file", catalogFile) && catalogFile &&
        std::strcmp(catalogFile, "none") != 0)
        LoadStarCatalog(catalogFile);

    // Has to follow the catalogue choice and precede the allocation, which takes its size from
    // drawnStarCount. With no star to draw, starVertices stays null and BuildStarVertices returns
    // at once.
    CountCatalog();
    const BufferUsage usage = DynamicBufferUsage(true);
    if (drawnStarCount > 0)
        starVertices = new VertexBuffer(drawnStarCount, RendererObjectName("Stars::VertexBuffer"), context, usage);
    BuildStarVertices(context);

    planetVertices = new VertexBuffer(kPlanetSlots, RendererObjectName("Stars::VertexBuffer"), context, usage);
    if (!glaresDisabled) {
        // Indexed by planet slot, with null meaning no glare for that slot; UpdatePlanets tests
        // for it.
        planetGlares = new Glare*[kPlanetSlots];
        for (int i = 0; i < kPlanetSlots; ++i)
            planetGlares[i] = nullptr;
    }
    // Positions here are placeholders that UpdatePlanets replaces. The colours last longer: with a
    // star program UpdatePlanets leaves them alone, so the orange of Mars set here is the one
    // drawn.
    if (planetVertices->LockBuffer()) {
        if (Vertex* v = planetVertices->GetVertices()) {
            for (int i = 0; i < kPlanetSlots; ++i) {
                Color color(1, 1, 1, 1);
                if (i == Ephemeris::kMars)
                    color = Color(255 / 255.0f, 153 / 255.0f, 51 / 255.0f, 255 / 255.0f);
                SetVertex(v[i], Vector3(0, 0, 0), color, 0, 0);
                // UpdatePlanets skips the Earth's slot, so this zero colour and zero w stay for
                // the life of the buffer. The slot exists so that a vertex index equals the
                // ephemeris planet index.
                if (i == Ephemeris::kEarth) {
                    SetVertex(v[i], Vector3(0, 0, 0), Color(0, 0, 0, 0), 0, 0);
                    v[i].w = 0;
                }
            }
        }
        planetVertices->UnlockBuffer();
    }
    // Each glare is reachable two ways: planetGlares by slot for updates, allPlanetGlares without
    // the nulls for drawing and deletion.
    if (planetGlares) {
        for (int i = 0; i < kPlanetSlots; ++i) {
            planetGlares[i] = MakeGlare(Vector3(0, 0, 0), context);
            if (planetGlares[i])
                allPlanetGlares.push_back(planetGlares[i]);
        }
    }
    Configuration::GetDoubleValue("star-point-size", pointSize);
    // From here on LoadStarCatalog recounts and rebuilds by itself.
    constructed = true;
}

Stars::~Stars()
{
    delete starVertices;
    delete planetVertices;
    DeleteStarGlares();
    // The list owns the planet glares. planetGlares holds the same pointers, so below only the
    // array itself is deleted, not its elements.
    for (Glare* glare : allPlanetGlares)
        delete glare;
    allPlanetGlares.clear();
    delete[] planetGlares;
    // The built-in table was not allocated here and must not be deleted; catalogOwned tells the
    // two cases apart.
    if (catalogOwned)
        delete[] catalog;
}

bool Stars::LoadStarCatalog(const char* fileName)
{
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!fileName || !loader)
        return false;
    char* bytes = nullptr;
    unsigned int size = 0;
    if (!loader->LoadResource(fileName, bytes, size, true) || !bytes) {
        loader->FreeResource(bytes);
        return false;
    }
    NbVector<StarRecord> records;
    // The records hold plain numbers and no pointers into the text, so the file's bytes can be
    // released right after parsing.
    StarCatalogReader::ParseCatalog(bytes, size, records);
    loader->FreeResource(bytes);

    // The records and the end record, so the array reads like the built-in one.
    StarRecord* copy = new StarRecord[records.size() + 1];
    std::copy(records.begin(), records.end(), copy);
    // CountCatalog walks the array until it meets this end magnitude and has no other length to go
    // by. A file without usable lines becomes this one record, a catalogue of zero stars.
    copy[records.size()] = StarRecord{kStarCatalogEndMagnitude, -1, -1, 0, 0, 0, 0, 0};
    if (catalogOwned)
        delete[] catalog;
    catalog = copy;
    catalogOwned = true;
    if (constructed) {
        // A later catalogue: count it again and give the star vertices the new size.
        CountCatalog();
        delete starVertices;
        starVertices = drawnStarCount > 0 ? new VertexBuffer(drawnStarCount, RendererObjectName("Stars::VertexBuffer"),
                                                             context, DynamicBufferUsage(true))
                                          : nullptr;
        BuildStarVertices(context);
    }
    return true;
}

void Stars::CountCatalog()
{
    catalogCount = 0;
    drawnStarCount = 0;
    // The end record itself is not counted, so catalogCount is also the exclusive upper index for
    // BuildStarVertices.
    for (const StarRecord* r = catalog; r && r->magnitude != kStarCatalogEndMagnitude; ++r) {
        ++catalogCount;
        // Must stay the same test as in BuildStarVertices, because this count sizes the buffer
        // that loop fills. It is strict: with a limit of 10, a star of 9.99 is drawn and one of
        // exactly 10 is not.
        if (r->magnitude < minimumStarMagnitude)
            ++drawnStarCount;
    }
}

Glare* Stars::MakeGlare(const Vector3& position, ThreadCameraStreamData* ctx)
{
    // Without a provider there is no vertex allocation to give a glare, so callers have to expect
    // null.
    if (!provider)
        return nullptr;
    BillboardVertexAllocation allocation;
    provider->CreateObject(allocation);
    Glare* glare = new Glare(glareManager, shaderMode, allocation, ctx);
    // The base position stays in the equatorial frame; DrawGlares rotates it for each frame.
    glare->SetBasePosition(position);
    return glare;
}

void Stars::DeleteStarGlares()
{
    for (Glare* glare : starGlares)
        delete glare;
    starGlares.clear();
}

void Stars::BuildStarVertices(ThreadCameraStreamData* ctx)
{
    if (!starVertices || !starVertices->LockBuffer())
        return;
    Vertex* vertices = starVertices->GetVertices();
    if (!vertices) {
        starVertices->UnlockBuffer();
        return;
    }
    // The loop below makes new glares for the new positions, so the previous set is deleted first
    // or it would be drawn as well. This comes after the lock has succeeded, so a failed lock
    // keeps the old glares with the old vertices.
    DeleteStarGlares();
    // T counts centuries, with 0 fifty years after the catalogue's epoch: T = 0.2 gives 0.2 * 100
    // + 50 = 70 years of proper motion.
    const double T = ephemeris ? ephemeris->GetTime() : 0;
    const double years = T * 100 + 50;  // years since 1950.0
    // Reference for drawing without a program, where magnitude 3 maps to full white: 3 gives 1.0,
    // and 5.5 gives exp(-0.921 * 2.5), about 0.1.
    const double b3 = StarBrightness(3);
    // Read again so that a changed adjustment takes effect at the next rebuild. The magnitude
    // limit is not read again, because the buffer was sized with the old one.
    Configuration::GetDoubleValue("star-magnitude-adjustment", magnitudeAdjustment);
    const bool program = StarProgram(ctx) != nullptr;

    int written = 0;
    // The bound on written keeps the loop inside a buffer of drawnStarCount vertices.
    for (int i = 0; i < catalogCount && written < drawnStarCount; ++i) {
        const StarRecord& r = catalog[i];
        // Selection uses the catalogue magnitude, not the adjusted m. The adjustment therefore
        // changes how bright stars look but not how many there are, and the count stays valid.
        if (!(r.magnitude < minimumStarMagnitude))
            continue;
        const double ra = years * r.properMotionRightAscension + r.rightAscension;
        const double dec = years * r.properMotionDeclination + r.declination;
        const double m = r.magnitude + magnitudeAdjustment;
        const Vector3 position = SpherePoint(skyRadius, ra, dec);
        if (program) {
            SetVertex(vertices[written], position, Color(r.red / 255.0f, r.green / 255.0f, r.blue / 255.0f, 1.0f), m,
                      StarBrightness(m));
        } else {
            const float b = static_cast<float>(StarBrightness(m) / b3);
            SetVertex(vertices[written], position, Color(b, b, b, 1.0f), 0, 0);
        }
        ++written;
        // Also tests the catalogue magnitude: with the limit at 1.0, a star of 0.5 gets a glare
        // and one of 1.0 does not.
        if (!glaresDisabled && r.magnitude < minimumGlareMagnitude) {
            if (Glare* glare = MakeGlare(position, ctx)) {
                glare->SetIntensity(StarBrightness(m), ctx);
                starGlares.push_back(glare);
            }
        }
    }
    starVertices->UnlockBuffer();
}

void Stars::UpdatePlanets(ThreadCameraStreamData* ctx)
{
    if (!planetVertices || !planetVertices->LockBuffer())
        return;
    Vertex* v = planetVertices->GetVertices();
    if (!v) {
        planetVertices->UnlockBuffer();
        return;
    }
    const bool program = StarProgram(ctx) != nullptr;
    const bool hdr = ctx && ctx->GetHDREnabled();
    for (int i = 0; i < kPlanetSlots; ++i) {
        if (i == Ephemeris::kEarth)
            continue;
        // Without an ephemeris these zeros stand, which puts the planets at one point on the x
        // axis.
        double ra = 0, dec = 0, magnitude = 0;
        if (ephemeris)
            ephemeris->GetPlanetPosition(i, ra, dec, magnitude);
        const double m = magnitude + magnitudeAdjustment;
        const Vector3 position = SpherePoint(skyRadius, ra, dec);
        v[i].SetPosition(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z),
                         1.0f);
        // Same meaning as in the star vertices, so one program can draw both buffers.
        v[i].u = static_cast<float>(m);
        v[i].v = static_cast<float>(StarBrightness(m));
        if (!program) {
            // Display brightness of a point of flux p relative to magnitude 0, compressed so that
            // bright planets approach white: c = p / (p^(2/3) + 0.02).
            const double p = std::pow(100.0, -m / 5);
            // Worked values: m = 0 gives p = 1 and c = 1 / 1.02, about 0.98; m = 5 gives p = 0.01
            // and c = 0.01 / 0.066, about 0.15; m = -5 gives p = 100 and c of about 4.6, which is
            // why a clamp follows.
            const float c = static_cast<float>(p / (std::pow(p, 2.0 / 3.0) + 0.02));
            Color color(c, c, c, 1.0f);
            color.ClampToUnitOrHDR(hdr);
            v[i].SetColor(color);
        }
        if (planetGlares && planetGlares[i]) {
            Glare* glare = planetGlares[i];
            double luminance = 0;
            // A planet's magnitude changes with the date, so its glare is kept and switched rather
            // than made and deleted: one too faint gets intensity 0 and goes back to the origin.
            if (minimumGlareMagnitude > magnitude) {
                glare->SetBasePosition(position);
                luminance = StarBrightness(m);
            } else {
                glare->SetBasePosition(Vector3(0, 0, 0));
            }
            // Provisional, still in the equatorial frame; DrawGlares overwrites it with the
            // rotated position before drawing.
            glare->SetWorldPosition(Vector3f(glare->GetBasePosition()));
            glare->SetIntensity(luminance, ctx);
        }
    }
    planetVertices->UnlockBuffer();
}

double Stars::StarBrightness(double magnitude)
{
    return 0.05 * std::exp(-0.921 * magnitude);
}

Matrix4 Stars::EquatorialToHorizon(bool geocentric, bool rightHanded) const
{
    // The rotation takes the stars into the ephemeris' frame, then swap reorders the axes to those
    // the sky is drawn in. Both Z settings and the handedness matter only in the geocentric case,
    // where handedness flips the sign of one axis.
    Matrix3 rotation;
    if (ephemeris)
        rotation = geocentric ? ephemeris->GetEquatorialToGeographic() : ephemeris->GetEquatorialToHorizon();
    Matrix3 swap;  // identity for the geocentric frame with z up
    if (!geocentric) {
        swap = Matrix3(0, 1, 0, 0, 0, 1, 1, 0, 0);
    } else if (geocentricZIsUp) {
        // Earth-fixed axes as they are.
    } else if (zIsOnPrimeMeridian) {
        swap = Matrix3(0, 1, 0, 0, 0, 1, rightHanded ? 1 : -1, 0, 0);
    } else {
        swap = Matrix3(1, 0, 0, 0, 0, 1, 0, rightHanded ? -1 : 1, 0);
    }
    // Matrices multiply column vectors, so the right-hand factor, the rotation, acts first;
    // exchanging the two would reorder the axes before turning them.
    return Matrix4::FromMatrix3(swap * rotation);
}

bool Stars::Draw(const Color& fogColor, double fogDensity, double fogDistance, bool geocentric, float lightPollution,
                 const Vector3* outputScale, unsigned timeMs, Camera* camera, const BillboardMatrix* billboardMatrix,
                 ThreadCameraStreamData* ctx, bool forceDepth)
{
    Timer timer("Render stars");

    const double T = ephemeris ? ephemeris->GetTime() : 0;
    // T is in centuries, so 0.01 is one year, and 1 / 36500 below is one day. The absolute
    // difference makes a date set backwards count as well.
    if (std::fabs(T - lastStarRebuildT) > 0.01) {
        BuildStarVertices(ctx);
        lastStarRebuildT = T;
    }
    if (std::fabs(T - lastPlanetUpdateT) > 1.0 / 36500) {
        UpdatePlanets(ctx);
        lastPlanetUpdateT = T;
    }

    const Vector4 fog(fogColor.r, fogColor.g, fogColor.b, fogDensity);
    // Share of the star light left by light pollution, 1 (none) .. 0 (at or above the maximum).
    double polluted = 0;
    // The branch avoids dividing by a zero maximum, where any pollution at all hides the stars.
    // Otherwise, with a maximum of 0.01, a pollution of 0.0025 gives 0.25 and so a visibility of
    // 0.75.
    if (maximumLightPollution > 0)
        polluted = lightPollution / maximumLightPollution;
    else
        polluted = lightPollution > 0 ? 1 : 0;
    const double visibility = 1 - std::min(1.0, std::max(0.0, polluted));
    lastFogDistance = Vector4(std::fabs(fogDistance), visibility, 0, 1);
    Configuration::GetDoubleValue("star-point-size", pointSize);

    Renderer* renderer = ctx ? ctx->GetRendererIfCreated() : nullptr;
    // By now the vertices and the fog distance vector are up to date, so they can be queried
    // without a renderer; the last rotation matrix is set further down and keeps its old value.
    if (!renderer || !camera)
        return true;

    void* program = StarProgram(ctx);
    renderer->EnableBackfaceCulling(false);
    renderer->EnableTexture2D(false);
    renderer->EnableLighting(false);
    // With the program the light is simply added. Without it the source is scaled by one minus the
    // destination, so 0.5 over 0.8 gives 0.8 + 0.5 * 0.2 = 0.9 and colours within 0 to 1 do not
    // pass 1.
    renderer->EnableBlending(program ? BlendFactor::ONE : BlendFactor::INV_DEST_COLOR, BlendFactor::ONE, false);

    const Vector3 up = geocentric ? camera->GetUpVector() : Vector3(0, 1, 0);
    Matrix4 modelview = camera->GetModelviewMatrix();
    // Dropping the translation keeps the sphere centred on the camera for the program, so moving
    // the camera does not bring a star nearer.
    modelview(0, 3) = 0;
    modelview(1, 3) = 0;
    modelview(2, 3) = 0;
    const Matrix4 modelviewProjection = camera->GetProjectionMatrix() * modelview;

    const Matrix4 equatorialToHorizon = EquatorialToHorizon(geocentric, renderer->GetRightHanded());
    lastEquatorialToHorizon = equatorialToHorizon;

    const Vector4 pointSizeVector(pointSize, 0, 0, 0);
    Vector4 forceDepthVector(0, 0, 0, 1);
    // x turns the pinning on and y carries the far end of the renderer's current depth range; the
    // default above has x = 0, which leaves it off.
    if (forceDepth) {
        float nearDepth = 0, farDepth = 1;
        renderer->GetDepthRange(nearDepth, farDepth);
        forceDepthVector = Vector4(1, farDepth, 0, 1);
    }
    const Vector3 scale = outputScale ? *outputScale : Vector3(1, 1, 1);

    if (program) {
        ScopedConstantPrep prep(renderer, program, false);
        renderer->BindShader(program);
        // Both branches upload the same quantities, by location or by name, so a constant added or
        // changed in one belongs in the other too. The forced depth goes out by location, on
        // Vulkan.
        if (renderer->SupportsConstantLocations()) {
            const StarShaderConstantLocations* at = ctx->GetStarShader()->GetConstantLocations();
            renderer->SetConstantVectorAtLocation(program, at->outputScale, scale);
            renderer->SetConstantVector4AtLocation(program, at->fog, fog);
            renderer->SetConstantVector4AtLocation(program, at->fogDistance, lastFogDistance);
            renderer->SetConstantVectorAtLocation(program, at->up, up);
            renderer->SetConstantMatrix4AtLocation(program, at->modelViewProj, modelviewProjection);
            renderer->SetConstantMatrix4AtLocation(program, at->modelView, modelview);
            renderer->SetConstantMatrix4AtLocation(program, at->invBasis, camera->GetInverseBasis4x4());
            renderer->SetConstantMatrix4AtLocation(program, at->equatorialToHorizon, equatorialToHorizon);
            renderer->SetConstantVector4AtLocation(program, at->pointSize, pointSizeVector);
            if (renderer->GetIsVulkan())
                renderer->SetConstantVector4AtLocation(program, at->forceDepth, forceDepthVector);
        } else {
            renderer->SetConstantVector(program, "nb_outputScale", scale);
            renderer->SetConstantVector4(program, "nb_fog", fog);
            renderer->SetConstantVector4(program, "nb_fogDistance", lastFogDistance);
            renderer->SetConstantVector(program, "nb_up", up);
            renderer->SetConstantMatrix(program, "nb_modelViewProj", modelviewProjection);
            renderer->SetConstantMatrix(program, "nb_modelView", modelview);
            renderer->SetConstantMatrix(program, "nb_invBasis", camera->GetInverseBasis4x4());
            renderer->SetConstantMatrix(program, "nb_equatorialToHorizon", equatorialToHorizon);
            renderer->SetConstantVector4(program, "nb_pointSize", pointSizeVector);
        }
    } else {
        // The vertices are still equatorial, so without a program the rotation has to travel in
        // the modelview matrix. It stays there until the plain camera matrix is set again at the
        // end of Draw.
        renderer->SetModelviewMatrix(camera->GetModelviewMatrix() * equatorialToHorizon);
    }

    // The buffer is null when the catalogue has no star within the limit; the planets are drawn
    // regardless.
    if (starVertices && drawnStarCount > 0)
        renderer->DrawPoints(starVertices->GetHandle(), pointSize, drawnStarCount, 0, true);
    renderer->DrawPoints(planetVertices->GetHandle(), pointSize, kPlanetSlots, 0, true);
    // Released before DrawGlares, which binds the glare manager's own program.
    if (program)
        renderer->UnbindShader();

    DrawGlares(equatorialToHorizon, outputScale, timeMs, camera, billboardMatrix, ctx, forceDepth);

    // Puts back the camera's matrix and turns blending off, so that later drawing does not inherit
    // the star rotation or the additive blend.
    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    renderer->EnableLighting(false);
    renderer->DisableBlending();
    return true;
}

void Stars::DrawGlares(const Matrix4& equatorialToHorizon, const Vector3* outputScale, unsigned timeMs, Camera* camera,
                       const BillboardMatrix* billboardMatrix, ThreadCameraStreamData* ctx, bool forceDepth)
{
    // A failed enable returns before anything is drawn; a successful one is paired with
    // DisableShaders at the end, so an early exit added between them would have to disable too.
    if (!glareManager || !glareManager->EnableShaders(ctx))
        return;
    // Starts from the unchanged base position on each call, so rotations do not accumulate from
    // frame to frame and glares turn by the same matrix as the points.
    auto draw = [&](Glare* glare) {
        const Vector3 position = equatorialToHorizon * glare->GetBasePosition();
        glare->SetWorldPosition(Vector3f(position));
        glare->Draw(false, outputScale, timeMs, camera, billboardMatrix, ctx, forceDepth);
    };
    for (Glare* glare : starGlares)
        draw(glare);
    for (Glare* glare : allPlanetGlares)
        draw(glare);
    glareManager->DisableShaders(ctx);
}

}  // namespace Nimbara
