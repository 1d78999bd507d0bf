#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "visuals/UBeatDetector.h"
#include "visuals/UColorHelper.h"

// The "Fluid Dynamics" visual: particles drifting in a 2-D velocity field (stable fluids:
// semi-Lagrangian advection plus pressure projection), pushed by the beats of the spectrum.
// Created and used only by the render thread (or a test or benchmark on its own thread); the
// classes hold no locks and allocate nothing after construction.

// Small, seedable generator of uniform integers, the same sequence on every platform (the
// standard distributions are not), and cheap enough for 60 000 draws a frame.
class TVisualRandom {
public:
    explicit TVisualRandom(std::uint64_t seed) : FState(seed) {}
    // Uniform integer 0 .. range − 1; 0 when range is 0.
    [[nodiscard]] std::uint32_t Next(std::uint32_t range);

private:
    std::uint64_t FState;
};

// The velocity solver on a W × H grid with a one-cell boundary all round.
// Cell (i, j), i = 0..W + 1, j = 0..H + 1, is stored at j × rowSize + i.
class TFluidField {
public:
    TFluidField();

    // One solver step with the field's own arrays and time step.
    void update();
    // Velocity at a point in grid coordinates (x = column), 0 outside the stored cells.
    [[nodiscard]] float getXVelocity(float x, float y) const;
    [[nodiscard]] float getYVelocity(float x, float y) const;
    // Stores the velocity of interior cell (x + 1, y + 1); ignored outside the grid.
    void setVelocity(std::int32_t x, std::int32_t y, float xv, float yv);

    void stepVelocity(TFloatArray& u0, TFloatArray& v0, TFloatArray& u0Prev, TFloatArray& v0Prev,
                      float step);
    void addSource(TFloatArray& x, const TFloatArray& s, float step) const;
    void copyVelocity(TFloatArray& u0, TFloatArray& v0, const TFloatArray& u0Prev,
                      const TFloatArray& v0Prev) const;
    void projectVelocity(TFloatArray& u0, TFloatArray& v0, TFloatArray& p, TFloatArray& div) const;
    // b: 0 copies the neighbour, 1 negates at the left and right walls (x velocity), 2 at the
    // top and bottom walls (y velocity).
    void setBoundary(std::int32_t b, TFloatArray& x) const;
    void solveLinear(std::int32_t b, TFloatArray& x, const TFloatArray& x0, std::int32_t a,
                     std::int32_t c) const;
    void advect(std::int32_t b, TFloatArray& d, const TFloatArray& d0, const TFloatArray& uf,
                const TFloatArray& vf, float step) const;

    const std::int32_t Width = 120;
    const std::int32_t Height = 80;
    const std::int32_t iterations = 10; // relaxation sweeps of the pressure solve
    const float dt = 0.1F;              // time step per frame
    TFloatArray u;                      // x velocity
    TFloatArray u_prev;
    TFloatArray v; // y velocity
    TFloatArray v_prev;
    const std::int32_t rowSize = Width + 2;
    const std::int32_t size = (Width + 2) * (Height + 2);
    bool interpolate = true; // velocity lookups interpolate
    float damp = 0.99F;      // velocity kept per frame

private:
    void allocateArrays();
    [[nodiscard]] float Lookup(const TFloatArray& field, float x, float y) const;
    [[nodiscard]] std::size_t At(std::int32_t i, std::int32_t j) const {
        return static_cast<std::size_t>(j * rowSize + i);
    }
};

struct TParticle {
    float x = 0.0F;        // grid units
    float y = 0.0F;        // grid units
    float hue = 0.0F;      // 0..1, fixed: particle i has i / count
    std::int32_t life = 0; // frames left
};

class TFluid {
public:
    static constexpr std::int32_t kParticleCount = 30000;
    static constexpr std::int32_t kSpectrumBins = TBeatDetector::kSpectrumBins;

    // seed drives every random number, so equal seeds and inputs give equal frames. clockMs gives
    // monotonic milliseconds for the ring's phase; empty uses the steady clock.
    explicit TFluid(std::uint64_t seed, std::function<std::int64_t()> clockMs = {});

    // Feeds one frame's 1024 spectrum magnitudes to the beat detector.
    void process(std::span<const float> pSamples);
    // Advances one frame and draws it over the whole frame (opaque black first). Any size.
    void Render(TPixelBuffer& display);

    // The steps of Render, open for tests.
    void ApplyBeat();
    void RenewHue(float lo, float hi);
    void ResetParticle(std::int32_t i);

    [[nodiscard]] std::span<TParticle> Particles() { return FParticles; }
    [[nodiscard]] std::span<const TParticle> Particles() const { return FParticles; }
    [[nodiscard]] float Radius() const { return FRadius; }
    [[nodiscard]] std::int32_t Lifetime() const { return FLifetime; }
    [[nodiscard]] TFluidField& Field() { return FField; }
    [[nodiscard]] TBeatDetector& Detector() { return FDetector; }

private:
    void MoveParticle(TParticle& particle, std::int32_t i);
    void DrawParticles(TPixelBuffer& display) const;

    std::int32_t FLifetime = 100;
    std::vector<TParticle> FParticles;
    bool FshowVelocity = false; // no velocity overlay is drawn
    bool FShowParticles = true;
    float FRadius = 8.0F; // rebirth ring radius, grid cells
    TFluidField FField;
    TBeatDetector FDetector;
    TVisualRandom FRandom;
    std::function<std::int64_t()> FClockMs;
};
