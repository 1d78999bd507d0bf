# Every dependency is a Debian package; scripts/install-deps.sh installs them.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
# TLS for the stream sources' https stations: the OpenSSL that libcurl already links.
find_package(OpenSSL REQUIRED)
find_package(SDL2 REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
add_library(tunelark::ffmpeg INTERFACE IMPORTED)
target_link_libraries(tunelark::ffmpeg INTERFACE PkgConfig::FFMPEG)

# FFTW's single-precision FFT for the OFDM demodulator (measured twice as fast as av_tx at 2048
# points, tunelark_fft_bench).
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_library(tunelark::fftw3f INTERFACE IMPORTED)
target_link_libraries(tunelark::fftw3f INTERFACE PkgConfig::FFTW3F)

# libfaad2 decodes the 960-sample AAC of DAB+ (with SBR and PS), which libavcodec cannot.
find_path(FAAD_INCLUDE_DIR neaacdec.h REQUIRED)
find_library(FAAD_LIBRARY faad REQUIRED)
add_library(tunelark::faad INTERFACE IMPORTED)
target_include_directories(tunelark::faad SYSTEM INTERFACE ${FAAD_INCLUDE_DIR})
target_link_libraries(tunelark::faad INTERFACE ${FAAD_LIBRARY})

# libfec corrects the Reed-Solomon parity of DAB+ super frames.
find_path(FEC_INCLUDE_DIR fec.h REQUIRED)
find_library(FEC_LIBRARY fec REQUIRED)
add_library(tunelark::fec INTERFACE IMPORTED)
target_include_directories(tunelark::fec SYSTEM INTERFACE ${FEC_INCLUDE_DIR})
target_link_libraries(tunelark::fec INTERFACE ${FEC_LIBRARY})

# librtlsdr reads the sticks of the tuner library (only the library links it).
pkg_check_modules(RTLSDR REQUIRED IMPORTED_TARGET librtlsdr)
add_library(tunelark::rtlsdr INTERFACE IMPORTED)
target_link_libraries(tunelark::rtlsdr INTERFACE PkgConfig::RTLSDR)

if(TUNELARK_UI)
    find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
endif()
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(TUNELARK_BENCH)
    find_package(benchmark REQUIRED)
endif()

# TagLib writes the tags of finished recordings (ID3v2, MP4 atoms, Vorbis comments, ASF).
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_library(tunelark::taglib INTERFACE IMPORTED)
target_link_libraries(tunelark::taglib INTERFACE PkgConfig::TAGLIB)
