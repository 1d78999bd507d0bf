/*
 * Looks up the interface texts for the active language. FetchLanguage reads the locale environment
 * once, and LanguageFromLocale reduces a locale name to its leading letters. GetLanguage prefers a
 * code stored by SetLanguageChoice over that cached locale code. GetLanguageTable maps the code to
 * one of six constant tables of string views and copies it into owned strings, falling back to
 * English for any code without a table. WindowCaption does not use the tables and turns a menu
 * text into a window title. The only shared mutable state is the chosen code, read and written
 * under one mutex.
 */
#include "core/ULanguage.h"

#include <cstdlib>
#include <mutex>

namespace {

using TStaticTable = std::array<std::string_view, kLanguageTextCount>;

// Entries are positional: entry i is the text for TLanguageKey value i, so every table must list
// the same texts in the same order, and a new text goes in at the same index in all six. An
// initializer with too many entries fails to compile, while one with too few compiles and leaves
// the trailing texts as empty views.
constexpr TStaticTable kEnglishTable = {
    "Root",
    "About Tune Lark",
    "Hide Tune Lark",
    "Hide Others",
    "Show All",
    "Quit Tune Lark",
    "Favorites",
    "Sleep Timer",
    "Sleep Timer off",
    "Sleep Timer in %s min",
    "Map",
    "Add To Favorite",
    "Delete From Favorite",
    "Stations",
    "Search",
    "Window",
    "Artist Cover",
    "Find Song in iTunes",
    "Fullscreen",
    "Spectrum",
    "Disabled",
    "Waveform",
    "FFT",
    "Logarithmic",
    "3D",
    "Services",
    "Help",
    "Minimize Window",
    "Zoom",
    "Controls",
    "Play",
    "Pause",
    "Record",
    "Stop",
    "History",
    "Found Channels: %d\rCurrent Ensemble: %s",
    "Create new Station",
    "&Station:",
    "&Description:*",
    "&Country:",
    "&City:",
    "&URL:",
    "&Logo-URL:*",
    "Send",
    "Cancel",
    "&Split by Title",
    "Played Songs",
    "Config Folder",
    "Stream not available!",
    "Equalizer...",
    "Fluid Dynamics",
    "Check for Database Updates...",
    "A new database version is available. Do you want to update?",
    "Yes",
    "No",
    "Add",
    "Delete",
    "Ok",
    "Recorder...",
    "Tracks",
    "Recordings",
    "Recorded: %0.2fMB (%0.2fMB/s)",
    "Volume Up",
    "Volume Down",
    "Mute",
    "Current Song",
    "Received",
    "Status",
    "DAB Scanner",
    "Miniplayer View",
    "A new version is available!",
    "Back",
    "Default View",
    "Tile View",
    "Fullscreen",
    "General",
    "Devices",
    "Automatic",
    "Range (dB)",
};

// Ampersands mark the accelerator letter and may sit on a different letter than in English, as in
// "S&tadt:" for the city label; WindowCaption strips them for titles.
constexpr TStaticTable kGermanTable = {
    "Start",
    "Über Tune Lark",
    "Tune Lark ausblenden",
    "Andere ausblenden",
    "Alle einblenden",
    "Tune Lark beenden",
    "Favoriten",
    "Ausschalttimer",
    "Ausschalttimer aus",
    "Ausschalten in %s min",
    "Karte",
    "Zu Favoriten hinzufügen",
    "Aus Favoriten entfernen",
    "Sender",
    "Suchen",
    "Fenster",
    "Künstlerbild",
    "Titel in iTunes suchen",
    "Vollbild",
    "Spektrum",
    "Deaktiviert",
    "Wellenform",
    "FFT",
    "Logarithmisch",
    "3D",
    "Dienste",
    "Hilfe",
    "Fenster minimieren",
    "Zoomen",
    "Steuerung",
    "Wiedergabe",
    "Pause",
    "Aufnahme",
    "Stopp",
    "Zuletzt gehörte Sender",
    "Gefundene Kanäle: %d\rAktuelles Ensemble: %s",
    "Neuen Sender anlegen",
    "&Sender:",
    "&Beschreibung:*",
    "&Land:",
    "S&tadt:",
    "&URL:",
    "L&ogo-URL:*",
    "Senden",
    "Abbrechen",
    "Nach Titel &aufteilen",
    "Gespielte Titel",
    "Konfigurationsordner",
    "Stream nicht verfügbar!",
    "Equalizer...",
    "Fluiddynamik",
    "Nach Datenbank-Updates suchen...",
    "Eine neue Datenbankversion ist verfügbar. Möchten Sie aktualisieren?",
    "Ja",
    "Nein",
    "Hinzufügen",
    "Löschen",
    "OK",
    "Rekorder...",
    "Titel",
    "Aufnahmen",
    "Aufgenommen: %0.2fMB (%0.2fMB/s)",
    "Lauter",
    "Leiser",
    "Stumm",
    "Aktueller Titel",
    "Empfangen",
    "Status",
    "DAB-Suchlauf",
    "Miniplayer-Ansicht",
    "Eine neue Version ist verfügbar!",
    "Zurück",
    "Standardansicht",
    "Kachelansicht",
    "Vollbild",
    "Allgemein",
    "Geräte",
    "Automatisch",
    "Bereich (dB)",
};

constexpr TStaticTable kSwedishTable = {
    "Start",
    "Om Tune Lark",
    "Göm Tune Lark",
    "Göm övriga",
    "Visa alla",
    "Avsluta Tune Lark",
    "Favoriter",
    "Insomningstimer",
    "Insomningstimer av",
    "Timer om %s minuter",
    "Karta",
    "Lägg till i favoriter",
    "Ta bort från favoriter",
    "Stationer",
    "Sök",
    "Fönster",
    "Artistbild",
    "Hitta låten i iTunes",
    "Helskärm",
    "Spektrum",
    "Avstängd",
    "Vågform",
    "FFT",
    "Logaritmisk",
    "3D",
    "Tjänster",
    "Hjälp",
    "Minimera fönster",
    "Zooma",
    "Kontroller",
    "Spela",
    "Paus",
    "Spela in",
    "Stopp",
    "Historia",
    "Hittade kanaler: %d\rAktuell ensemble: %s",
    "Skapa ny station",
    "&Station:",
    "&Beskrivning:*",
    "&Land:",
    "S&tad:",
    "&URL:",
    "L&ogotyp-URL:*",
    "Skicka",
    "Avbryt",
    "&Dela upp efter titel",
    "Spelade låtar",
    "Konfigurationsmapp",
    "Strömmen är inte tillgänglig!",
    "Equalizer...",
    "Fluiddynamik",
    "Sök efter databasuppdateringar...",
    "En ny databasversion finns tillgänglig. Vill du uppdatera?",
    "Ja",
    "Nej",
    "Lägg till",
    "Ta bort",
    "OK",
    "Inspelare...",
    "Spår",
    "Inspelningar",
    "Noterad: %0.2fMB (%0.2fMB/s)",
    "Höj volymen",
    "Sänk volymen",
    "Ljud av",
    "Aktuell låt",
    "Mottaget",
    "Status",
    "DAB-sökning",
    "Minispelarvy",
    "En ny version finns tillgänglig!",
    "Tillbaka",
    "Standardvy",
    "Rutvy",
    "Helskärm",
    "Allmänt",
    "Enheter",
    "Automatisk",
    "Omfång (dB)",
};

constexpr TStaticTable kSpanishTable = {
    "Inicio",
    "Acerca de Tune Lark",
    "Ocultar Tune Lark",
    "Ocultar otros",
    "Mostrar todo",
    "Salir de Tune Lark",
    "Favoritos",
    "Temporizador de apagado",
    "Temporizador de apagado desactivado",
    "Temporizador de apagado en %s minutos",
    "Mapa",
    "Añadir a favoritos",
    "Eliminar de favoritos",
    "Emisoras",
    "Buscar",
    "Ventana",
    "Imagen del artista",
    "Buscar canción en iTunes",
    "Pantalla completa",
    "Espectro",
    "Desactivado",
    "Forma de onda",
    "FFT",
    "Logarítmico",
    "3D",
    "Servicios",
    "Ayuda",
    "Minimizar ventana",
    "Zoom",
    "Controles",
    "Reproducir",
    "Pausa",
    "Grabar",
    "Detener",
    "Historial",
    "Canales encontrados: %d\rConjunto actual: %s",
    "Crear nueva emisora",
    "&Emisora:",
    "&Descripción:*",
    "&País:",
    "&Ciudad:",
    "&URL:",
    "URL del &logotipo:*",
    "Enviar",
    "Cancelar",
    "&Dividir por título",
    "Canciones reproducidas",
    "Carpeta de configuración",
    "¡Emisión no disponible!",
    "Ecualizador...",
    "Dinámica de fluidos",
    "Buscar actualizaciones de la base de datos...",
    "Hay una nueva versión de la base de datos disponible. ¿Desea actualizar?",
    "Sí",
    "No",
    "Añadir",
    "Eliminar",
    "Aceptar",
    "Grabadora...",
    "Pistas",
    "Grabaciones",
    "Grabado: %0.2fMB (%0.2fMB/s)",
    "Subir volumen",
    "Bajar volumen",
    "Silenciar",
    "Canción actual",
    "Recibido",
    "Estado",
    "Escáner DAB",
    "Vista de minirreproductor",
    "¡Hay una nueva versión disponible!",
    "Atrás",
    "Vista predeterminada",
    "Vista de mosaico",
    "Pantalla completa",
    "General",
    "Dispositivos",
    "Automático",
    "Rango (dB)",
};

constexpr TStaticTable kItalianTable = {
    "Inizio",
    "Informazioni su Tune Lark",
    "Nascondi Tune Lark",
    "Nascondi altre",
    "Mostra tutte",
    "Esci da Tune Lark",
    "Preferiti",
    "Timer di spegnimento",
    "Timer di spegnimento disattivato",
    "Spegni tra %s min",
    "Mappa",
    "Aggiungi ai preferiti",
    "Rimuovi dai preferiti",
    "Stazioni",
    "Cerca",
    "Finestra",
    "Immagine dell'artista",
    "Trova brano in iTunes",
    "Schermo intero",
    "Spettro",
    "Disattivato",
    "Forma d'onda",
    "FFT",
    "Logaritmico",
    "3D",
    "Servizi",
    "Aiuto",
    "Riduci a icona",
    "Zoom",
    "Controlli",
    "Riproduci",
    "Pausa",
    "Registra",
    "Stop",
    "Cronologia",
    "Canali trovati: %d\rEnsemble corrente: %s",
    "Crea nuova stazione",
    "&Stazione:",
    "&Descrizione:*",
    "&Paese:",
    "&Città:",
    "&URL:",
    "URL del &logo:*",
    "Invia",
    "Annulla",
    "&Dividi per titolo",
    "Brani riprodotti",
    "Cartella di configurazione",
    "Stream non disponibile!",
    "Equalizzatore...",
    "Fluidodinamica",
    "Verifica aggiornamenti del database...",
    "È disponibile una nuova versione del database. Vuoi aggiornare?",
    "Sì",
    "No",
    "Aggiungi",
    "Elimina",
    "OK",
    "Registratore...",
    "Brani",
    "Registrazioni",
    "Registrato: %0.2fMB (%0.2fMB/s)",
    "Alza volume",
    "Abbassa volume",
    "Muto",
    "Brano corrente",
    "Ricevuto",
    "Stato",
    "Scansione DAB",
    "Vista mini player",
    "È disponibile una nuova versione!",
    "Indietro",
    "Vista predefinita",
    "Vista a riquadri",
    "Schermo intero",
    "Generale",
    "Dispositivi",
    "Automatico",
    "Intervallo (dB)",
};

// Labels here carry the accelerator as a parenthesised letter such as "(&S)"; WindowCaption
// removes only the ampersand, so the parentheses and the letter stay in a window title.
constexpr TStaticTable kChineseTable = {
    "根目录",
    "关于Tune Lark",
    "隐藏Tune Lark",
    "隐藏其他",
    "全部显示",
    "退出Tune Lark",
    "收藏夹",
    "睡眠定时器",
    "关闭睡眠定时器",
    "在%s分钟后启动睡眠定时器",
    "地图",
    "添加到收藏夹",
    "从收藏夹中删除",
    "电台",
    "搜索",
    "窗口",
    "艺术家封面",
    "在iTunes中查找歌曲",
    "全屏",
    "频谱",
    "已禁用",
    "波形",
    "FFT",
    "对数",
    "3D",
    "服务",
    "帮助",
    "最小化窗口",
    "缩放",
    "控制",
    "播放",
    "暂停",
    "录音",
    "停止",
    "历史记录",
    "已找到频道：%d\r当前信号群：%s",
    "创建新电台",
    "电台(&S)：",
    "描述(&D)：*",
    "国家(&C)：",
    "城市(&I)：",
    "网址(&U)：",
    "标志网址(&L)：*",
    "发送",
    "取消",
    "按标题分割(&S)",
    "已播放歌曲",
    "配置文件夹",
    "流不可用！",
    "均衡器...",
    "流体动力学",
    "检查数据库更新...",
    "有新的数据库版本可用。是否要更新？",
    "是",
    "否",
    "添加",
    "删除",
    "确定",
    "录音机...",
    "曲目",
    "录音",
    "已录音：",
    "增大音量",
    "减小音量",
    "静音",
    "当前歌曲",
    "已接收",
    "状态",
    "DAB扫描",
    "迷你播放器视图",
    "有新版本可用！",
    "返回",
    "默认视图",
    "磁贴视图",
    "全屏",
    "常规",
    "设备",
    "自动",
    "范围 (dB)",
};

// Only A to Z are changed, so the bytes of multi-byte UTF-8 characters pass through untouched.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Variables are tried in priority order, and an empty value counts as unset. The first set one
// decides even when it names no language, so LC_ALL=C gives "us" without looking at LANG.
std::string FetchLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return LanguageFromLocale(value);
        }
    }
    // "us" matches no table, so GetLanguageTable answers it with English.
    return "us";
}

} // namespace

// Collects the leading run of ASCII letters, lower-cased, and stops at the first other character.
// "de_DE.UTF-8" stops at '_' and gives "de", "C.UTF-8" gives "c", which is too short, and "fil_PH"
// keeps "fil". Codes of two or three letters are accepted even when no table exists for them.
std::string LanguageFromLocale(std::string_view localeName) {
    std::string code;
    for (const char c : localeName) {
        if (!IsAsciiLetter(c)) {
            break;
        }
        code += LowerAscii(c);
    }
    // "C.UTF-8" and "POSIX" name no language.
    if (code.size() < 2 || code.size() > 3 || code == "posix") {
        return "us";
    }
    return code;
}

namespace {

std::mutex gChoiceLock;
// Empty means no choice was made and the locale code applies.
std::string gChoice; // guarded by gChoiceLock

} // namespace

// An empty code also maps to "us" in LanguageFromLocale, so the result is cleared afterwards to
// mean no choice, and GetLanguage returns the locale code again. A non-empty code that names no
// language, such as "C", stays stored as "us" and forces English over the locale.
void SetLanguageChoice(std::string_view languageCode) {
    std::lock_guard guard(gChoiceLock);
    gChoice = LanguageFromLocale(languageCode);
    if (languageCode.empty()) {
        gChoice.clear();
    }
}

std::string GetLanguage() {
    // Initialised exactly once, even when several threads make the first call together; later
    // changes to the environment are not seen. The lock is taken only for gChoice.
    static const std::string language = FetchLanguage();
    std::lock_guard guard(gChoiceLock);
    return gChoice.empty() ? language : gChoice;
}

TLanguageTable GetLanguageTable() {
    return GetLanguageTable(GetLanguage());
}

// Examples: "&Split by Title" gives "Split by Title", "Equalizer..." gives "Equalizer", and "A &&
// B" gives "A & B".
std::string WindowCaption(std::string_view menuText) {
    std::string caption;
    caption.reserve(menuText.size());
    for (std::size_t i = 0; i < menuText.size(); ++i) {
        if (menuText[i] == '&') {
            // "&&" stands for one "&"; a single one marks the accelerator.
            if (i + 1 < menuText.size() && menuText[i + 1] == '&') {
                caption += '&';
                ++i;
            }
            // A lone '&' at the very end of the text is dropped as well.
            continue;
        }
        caption += menuText[i];
    }
    // Only one ellipsis form is removed, and only once; "…" is matched as its three UTF-8 bytes.
    // Trailing blanks are trimmed after the dots, so "Save ..." ends as "Save", while "Save... "
    // keeps its dots because they are not last.
    for (const std::string_view dots : {std::string_view("..."), std::string_view("\u2026")}) {
        if (caption.size() >= dots.size() &&
            caption.compare(caption.size() - dots.size(), dots.size(), dots) == 0) {
            caption.erase(caption.size() - dots.size());
            break;
        }
    }
    while (!caption.empty() && caption.back() == ' ') {
        caption.pop_back();
    }
    return caption;
}

// The code is lower-cased but not reduced, so "DE" selects German while a full locale name such as
// "de_DE" falls to English and needs LanguageFromLocale first.
TLanguageTable GetLanguageTable(std::string_view languageCode) {
    std::string code;
    for (const char c : languageCode) {
        code += LowerAscii(c);
    }
    const TStaticTable* source = &kEnglishTable;
    if (code == "de") {
        source = &kGermanTable;
    } else if (code == "sv") {
        source = &kSwedishTable;
    } else if (code == "es") {
        source = &kSpanishTable;
    } else if (code == "it") {
        source = &kItalianTable;
    } else if (code == "zh") {
        source = &kChineseTable;
    }
    TLanguageTable table;
    // The views point into static literals; copying them into std::string gives the caller a table
    // it owns and may keep after this returns.
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = (*source)[i];
    }
    return table;
}
