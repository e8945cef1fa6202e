// The night sky's stars and the five naked-eye planets, drawn as points on a sphere around the
// camera, with glares for the brightest of them.
//
//     Stars stars(ephemeris, glareManager, hasBillboardShader, provider, context);  // by the sky
//     stars.Draw(fogColor, fogDensity, fogDistance, geocentric, lightPollution, &outputScale,
//                milliseconds, camera, &billboardMatrix, context, forceDepth);   // when it is dark
//
// Star vertices stay in the equatorial frame of 1950.0 moved by proper motion to the ephemeris date;
// one per-frame equatorial-to-horizon matrix turns the field, so the star vertices (and their
// glares) are rebuilt only when the date moves by more than a year, the planets when it moves by
// more than a day.
//
// The catalogue is the built-in table (StarTable.h) or a text file named by "star-catalog-file":
// one star per line, eight comma-separated fields (magnitude, right ascension and declination in
// radians at 1950.0, red, green, blue 0..255, proper motion in right ascension and in declination
// in radians per year). A record of magnitude 9999 ends it early.
//
// It does not compute positions itself (the Ephemeris does) and does not decide when it is dark
// enough to draw (the sky does). Threads: a Stars object belongs to one context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>
#include <Nimbara/Vector4.h>

#include "StarTable.h"

namespace Nimbara {

class BillboardBufferProvider;
class BillboardMatrix;
class Camera;
class Ephemeris;
class Glare;
class GlareManager;
class ThreadCameraStreamData;
class VertexBuffer;

// Parses catalogue text. Pure functions, usable without a context.
class StarCatalogReader
{
public:
    // Parses one catalogue line (no line feed) of eight comma-separated fields into `record`.
    // Reals: leading spaces skipped, the longest decimal prefix is read, an unreadable field is 0;
    // colours the same as decimal integers, low eight bits kept; fields after the eighth ignored.
    // False (record untouched) when the line has fewer than eight fields.
    static bool ParseStarRecord(const char* line, int length, StarRecord& record);
    // Parses `length` bytes of catalogue text into `records` (cleared first): one record per
    // non-empty line of eight or more fields, up to the end of the text or the first record of
    // magnitude 9999 (not kept). Lines with fewer fields are skipped with a message on standard
    // output naming the line. Returns the number of lines skipped.
    static int ParseCatalog(const char* text, size_t length, NbVector<StarRecord>& records);
};

class Stars : public MemObject
{
public:
    // Reads the settings, selects the catalogue, builds the star vertices and the planet vertices
    // and (unless glares are disabled or the context has no glare program) one glare per planet
    // slot. `shaderMode`: the context has a billboard shader (the glares' vertex layout).
    Stars(Ephemeris* ephemeris, GlareManager* glareManager, bool shaderMode, BillboardBufferProvider* provider,
          ThreadCameraStreamData* context);
    virtual ~Stars();
    Stars(const Stars&) = delete;
    Stars& operator=(const Stars&) = delete;

    // Reads a catalogue file of the resource folder and makes it the catalogue (owned). False,
    // with the catalogue unchanged, for a null name, no resource loader or an unreadable file.
    // Called after construction, it also recounts the stars and rebuilds their vertices.
    virtual bool LoadStarCatalog(const char* fileName);

    // One catalogue line into a record (StarCatalogReader::ParseStarRecord).
    static bool ParseStarRecord(const char* line, int length, StarRecord& record)
    {
        return StarCatalogReader::ParseStarRecord(line, length, record);
    }

    // Refills the star vertices (and the star glares) for the ephemeris date.
    void BuildStarVertices(ThreadCameraStreamData* context);
    // Refills the planet vertices (and places the planet glares) from the ephemeris.
    void UpdatePlanets(ThreadCameraStreamData* context);

    // Draws stars, planets and glares. Fog: colour, density (per world unit) and distance (world
    // units; its absolute value is used) as the sky applies them. `geocentric`: the sky draws in
    // the Earth-centred frame. `lightPollution`: the conditions' light pollution (0 = none).
    // `outputScale`: per-channel output scale (three components used). `timeMs`: milliseconds of
    // the frame. `forceDepth`: pin the points at the far depth (Vulkan only). True.
    bool Draw(const Color& fogColor, double fogDensity, double fogDistance, bool geocentric, float lightPollution,
              const Vector3* outputScale, unsigned timeMs, Camera* camera, const BillboardMatrix* billboardMatrix,
              ThreadCameraStreamData* context, bool forceDepth);
    // Draws the star glares, then the planet glares, each moved from its base position by
    // `equatorialToHorizon`. Nothing when the glare program cannot be bound.
    void DrawGlares(const Matrix4& equatorialToHorizon, const Vector3* outputScale, unsigned timeMs, Camera* camera,
                    const BillboardMatrix* billboardMatrix, ThreadCameraStreamData* context, bool forceDepth);

    // Brightness of a point of visual magnitude m for the star program: 0.05 exp(-0.921 m), i.e.
    // 0.05 x 10^(-0.4 m) (0.921 = 0.4 ln 10): a factor 2.512 per magnitude, 0.05 at magnitude 0.
    static double StarBrightness(double magnitude);

    // Queries for the sky and for tests.
    int GetDrawnStarCount() const { return drawnStarCount; }
    int GetCatalogCount() const { return catalogCount; }
    bool IsCatalogFromFile() const { return catalogOwned; }
    const StarRecord* GetCatalog() const { return catalog; }
    VertexBuffer* GetStarVertexBuffer() const { return starVertices; }
    VertexBuffer* GetPlanetVertexBuffer() const { return planetVertices; }
    double GetLastStarRebuildTime() const { return lastStarRebuildT; }
    double GetLastPlanetUpdateTime() const { return lastPlanetUpdateT; }
    bool GetGlaresDisabled() const { return glaresDisabled; }
    const NbVector<Glare*>& GetStarGlares() const { return starGlares; }
    const NbVector<Glare*>& GetPlanetGlares() const { return allPlanetGlares; }
    float GetSkyRadius() const { return skyRadius; }
    double GetPointSize() const { return pointSize; }
    // The fog distance vector of the last Draw: (|distance|, visibility 1 - min(1, pollution /
    // maximum), 0, 1).
    const Vector4& GetLastFogDistance() const { return lastFogDistance; }
    // The 4 x 4 equatorial-to-horizon matrix of the last Draw.
    const Matrix4& GetLastEquatorialToHorizon() const { return lastEquatorialToHorizon; }

    // Planet vertex count (the ephemeris' planet slots, the Earth's included).
    static constexpr int kPlanetSlots = 6;

private:
    // Counts the catalogue records and the drawn stars.
    void CountCatalog();
    // A new glare from the provider at `position`; null when that fails.
    Glare* MakeGlare(const Vector3& position, ThreadCameraStreamData* context);
    void DeleteStarGlares();
    // The equatorial-to-horizon rotation of a frame (see Draw), extended to 4 x 4.
    Matrix4 EquatorialToHorizon(bool geocentric, bool rightHanded) const;

    VertexBuffer* starVertices = nullptr;
    VertexBuffer* planetVertices = nullptr;
    Glare** planetGlares = nullptr;
    Ephemeris* ephemeris = nullptr;
    int drawnStarCount = 0;
    double magnitudeAdjustment = 0;
    bool glaresDisabled = false;
    NbVector<Glare*> starGlares;
    NbVector<Glare*> allPlanetGlares;
    GlareManager* glareManager = nullptr;
    double minimumGlareMagnitude = 0;
    float skyRadius = 50.0f;
    bool geocentricZIsUp = true;
    bool zIsOnPrimeMeridian = false;
    float maximumLightPollution = 0.01f;
    int catalogCount = 0;
    double minimumStarMagnitude = 10;
    double lastStarRebuildT = 0;
    double lastPlanetUpdateT = 0;
    bool shaderMode = false;
    BillboardBufferProvider* provider = nullptr;
    ThreadCameraStreamData* context = nullptr;
    const StarRecord* catalog = nullptr;
    bool catalogOwned = false;
    double pointSize = 1;
    bool constructed = false;  // set at the end of the constructor

    Vector4 lastFogDistance;
    Matrix4 lastEquatorialToHorizon;
};

}  // namespace Nimbara
