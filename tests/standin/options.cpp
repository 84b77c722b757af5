#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace {

struct Option {
  const char* names;    // every spelling, separated by blanks
  const char* setting;  // the setting it gives; empty for one that sets nothing
  int values;           // how many arguments follow it
  const char* flag;     // for one without arguments: what it sets the setting to
};

// yt-dlp's options as its parser has them: "true" and "false" for a switch
// and its counterpart, "none" for one that unsets its setting, else the
// constant it stores.
const Option kOptions[] = {
    {"-h --help", "print_help", 0, "true"},
    {"-U --update", "update_self", 0, "stable"},
    {"--no-update", "update_self", 0, "false"},
    {"--update-to", "update_self", 1, nullptr},
    {"-i --ignore-errors", "ignoreerrors", 0, "true"},
    {"--no-abort-on-error", "ignoreerrors", 0, "only_download"},
    {"--abort-on-error --no-ignore-errors", "ignoreerrors", 0, "false"},
    {"--list-extractors", "list_extractors", 0, "true"},
    {"--extractor-descriptions", "list_extractor_descriptions", 0, "true"},
    {"--use-extractors --ies", "allowed_extractors", 1, nullptr},
    {"--force-generic-extractor", "force_generic_extractor", 0, "true"},
    {"--default-search", "default_search", 1, nullptr},
    {"--ignore-config --no-config", "ignoreconfig", 0, "true"},
    {"--no-config-locations", "config_locations", 0, "none"},
    {"--config-locations", "config_locations", 1, nullptr},
    {"--plugin-dirs", "plugin_dirs", 1, nullptr},
    {"--no-plugin-dirs", "plugin_dirs", 0, "none"},
    {"--js-runtimes", "js_runtimes", 1, nullptr},
    {"--no-js-runtimes", "js_runtimes", 0, "none"},
    {"--remote-components", "remote_components", 1, nullptr},
    {"--no-remote-components", "remote_components", 0, "none"},
    {"--flat-playlist", "extract_flat", 0, "in_playlist"},
    {"--no-flat-playlist", "extract_flat", 0, "false"},
    {"--live-from-start", "live_from_start", 0, "true"},
    {"--no-live-from-start", "live_from_start", 0, "false"},
    {"--wait-for-video", "wait_for_video", 1, nullptr},
    {"--no-wait-for-video", "wait_for_video", 0, "none"},
    {"--mark-watched", "mark_watched", 0, "true"},
    {"--no-mark-watched", "mark_watched", 0, "false"},
    {"--no-colors --no-colours", "color", 0, "none"},
    {"--color", "color", 1, nullptr},
    {"--compat-options", "compat_opts", 1, nullptr},
    {"--proxy", "proxy", 1, nullptr},
    {"--socket-timeout", "socket_timeout", 1, nullptr},
    {"--source-address", "source_address", 1, nullptr},
    {"--impersonate", "impersonate", 1, nullptr},
    {"--list-impersonate-targets", "list_impersonate_targets", 0, "true"},
    {"-4 --force-ipv4", "source_address", 0, "0.0.0.0"},
    {"-6 --force-ipv6", "source_address", 0, "::"},
    {"--enable-file-urls", "enable_file_urls", 0, "true"},
    {"--geo-verification-proxy", "geo_verification_proxy", 1, nullptr},
    {"--xff", "geo_bypass", 1, nullptr},
    {"--geo-bypass", "geo_bypass", 0, "default"},
    {"--no-geo-bypass", "geo_bypass", 0, "never"},
    {"--geo-bypass-country", "geo_bypass", 1, nullptr},
    {"--geo-bypass-ip-block", "geo_bypass", 1, nullptr},
    {"--playlist-start", "playliststart", 1, nullptr},
    {"--playlist-end", "playlistend", 1, nullptr},
    {"-I --playlist-items", "playlist_items", 1, nullptr},
    {"--match-title", "matchtitle", 1, nullptr},
    {"--reject-title", "rejecttitle", 1, nullptr},
    {"--min-filesize", "min_filesize", 1, nullptr},
    {"--max-filesize", "max_filesize", 1, nullptr},
    {"--date", "date", 1, nullptr},
    {"--datebefore", "datebefore", 1, nullptr},
    {"--dateafter", "dateafter", 1, nullptr},
    {"--min-views", "min_views", 1, nullptr},
    {"--max-views", "max_views", 1, nullptr},
    {"--match-filters", "match_filter", 1, nullptr},
    {"--no-match-filters", "match_filter", 0, "none"},
    {"--break-match-filters", "breaking_match_filter", 1, nullptr},
    {"--no-break-match-filters", "breaking_match_filter", 0, "none"},
    {"--no-playlist", "noplaylist", 0, "true"},
    {"--yes-playlist", "noplaylist", 0, "false"},
    {"--age-limit", "age_limit", 1, nullptr},
    {"--download-archive", "download_archive", 1, nullptr},
    {"--no-download-archive", "download_archive", 0, "none"},
    {"--max-downloads", "max_downloads", 1, nullptr},
    {"--break-on-existing", "break_on_existing", 0, "true"},
    {"--no-break-on-existing", "break_on_existing", 0, "false"},
    {"--break-on-reject", "break_on_reject", 0, "true"},
    {"--break-per-input", "break_per_url", 0, "true"},
    {"--no-break-per-input", "break_per_url", 0, "false"},
    {"--skip-playlist-after-errors", "skip_playlist_after_errors", 1, nullptr},
    {"-N --concurrent-fragments", "concurrent_fragment_downloads", 1, nullptr},
    {"-r --limit-rate --rate-limit", "ratelimit", 1, nullptr},
    {"--throttled-rate", "throttledratelimit", 1, nullptr},
    {"-R --retries", "retries", 1, nullptr},
    {"--file-access-retries", "file_access_retries", 1, nullptr},
    {"--fragment-retries", "fragment_retries", 1, nullptr},
    {"--retry-sleep", "retry_sleep", 1, nullptr},
    {"--skip-unavailable-fragments --no-abort-on-unavailable-fragments",
     "skip_unavailable_fragments", 0, "true"},
    {"--abort-on-unavailable-fragments --no-skip-unavailable-fragments",
     "skip_unavailable_fragments", 0, "false"},
    {"--keep-fragments", "keep_fragments", 0, "true"},
    {"--no-keep-fragments", "keep_fragments", 0, "false"},
    {"--buffer-size", "buffersize", 1, nullptr},
    {"--resize-buffer", "noresizebuffer", 0, "false"},
    {"--no-resize-buffer", "noresizebuffer", 0, "true"},
    {"--http-chunk-size", "http_chunk_size", 1, nullptr},
    {"--test", "test", 0, "true"},
    {"--playlist-reverse", "playlist_reverse", 0, "true"},
    {"--no-playlist-reverse", "playlist_reverse", 0, "false"},
    {"--playlist-random", "playlist_random", 0, "true"},
    {"--lazy-playlist", "lazy_playlist", 0, "true"},
    {"--no-lazy-playlist", "lazy_playlist", 0, "false"},
    {"--hls-prefer-native", "hls_prefer_native", 0, "true"},
    {"--hls-prefer-ffmpeg", "hls_prefer_native", 0, "false"},
    {"--hls-use-mpegts", "hls_use_mpegts", 0, "true"},
    {"--no-hls-use-mpegts", "hls_use_mpegts", 0, "false"},
    {"--download-sections", "download_ranges", 1, nullptr},
    {"--downloader --external-downloader", "external_downloader", 1, nullptr},
    {"--downloader-args --external-downloader-args", "external_downloader_args", 1, nullptr},
    {"-a --batch-file", "batchfile", 1, nullptr},
    {"--no-batch-file", "batchfile", 0, "none"},
    {"--id", "useid", 0, "true"},
    {"-P --paths", "paths", 1, nullptr},
    {"-o --output", "outtmpl", 1, nullptr},
    {"--output-na-placeholder", "outtmpl_na_placeholder", 1, nullptr},
    {"--autonumber-size", "autonumber_size", 1, nullptr},
    {"--autonumber-start", "autonumber_start", 1, nullptr},
    {"--restrict-filenames", "restrictfilenames", 0, "true"},
    {"--no-restrict-filenames", "restrictfilenames", 0, "false"},
    {"--windows-filenames", "windowsfilenames", 0, "true"},
    {"--no-windows-filenames", "windowsfilenames", 0, "false"},
    {"--trim-filenames --trim-file-names", "trim_file_name", 1, nullptr},
    {"-w --no-overwrites", "overwrites", 0, "false"},
    {"--force-overwrites --yes-overwrites", "overwrites", 0, "true"},
    {"--no-force-overwrites", "overwrites", 0, "none"},
    {"-c --continue", "continue_dl", 0, "true"},
    {"--no-continue", "continue_dl", 0, "false"},
    {"--part", "nopart", 0, "false"},
    {"--no-part", "nopart", 0, "true"},
    {"--mtime", "updatetime", 0, "true"},
    {"--no-mtime", "updatetime", 0, "false"},
    {"--write-description", "writedescription", 0, "true"},
    {"--no-write-description", "writedescription", 0, "false"},
    {"--write-info-json", "writeinfojson", 0, "true"},
    {"--no-write-info-json", "writeinfojson", 0, "false"},
    {"--write-playlist-metafiles", "allow_playlist_files", 0, "true"},
    {"--no-write-playlist-metafiles", "allow_playlist_files", 0, "false"},
    {"--clean-info-json --clean-infojson", "clean_infojson", 0, "true"},
    {"--no-clean-info-json --no-clean-infojson", "clean_infojson", 0, "false"},
    {"--write-comments --get-comments", "getcomments", 0, "true"},
    {"--no-write-comments --no-get-comments", "getcomments", 0, "false"},
    {"--load-info-json", "load_info_filename", 1, nullptr},
    {"--cookies", "cookiefile", 1, nullptr},
    {"--no-cookies", "cookiefile", 0, "none"},
    {"--cookies-from-browser", "cookiesfrombrowser", 1, nullptr},
    {"--no-cookies-from-browser", "cookiesfrombrowser", 0, "none"},
    {"--cache-dir", "cachedir", 1, nullptr},
    {"--no-cache-dir", "cachedir", 0, "false"},
    {"--rm-cache-dir", "rm_cachedir", 0, "true"},
    {"--write-thumbnail", "writethumbnail", 0, "true"},
    {"--no-write-thumbnail", "writethumbnail", 0, "false"},
    {"--write-all-thumbnails", "writethumbnail", 0, "all"},
    {"--list-thumbnails", "list_thumbnails", 0, "true"},
    {"--write-link", "writelink", 0, "true"},
    {"--write-url-link", "writeurllink", 0, "true"},
    {"--write-webloc-link", "writewebloclink", 0, "true"},
    {"--write-desktop-link", "writedesktoplink", 0, "true"},
    {"-q --quiet", "quiet", 0, "true"},
    {"--no-quiet", "quiet", 0, "false"},
    {"--no-warnings", "no_warnings", 0, "true"},
    {"-s --simulate", "simulate", 0, "true"},
    {"--no-simulate", "simulate", 0, "false"},
    {"--ignore-no-formats-error", "ignore_no_formats_error", 0, "true"},
    {"--no-ignore-no-formats-error", "ignore_no_formats_error", 0, "false"},
    {"--skip-download --no-download", "skip_download", 0, "true"},
    {"-O --print", "forceprint", 1, nullptr},
    {"--print-to-file", "print_to_file", 2, nullptr},
    {"-g --get-url", "geturl", 0, "true"},
    {"-e --get-title", "gettitle", 0, "true"},
    {"--get-id", "getid", 0, "true"},
    {"--get-thumbnail", "getthumbnail", 0, "true"},
    {"--get-description", "getdescription", 0, "true"},
    {"--get-duration", "getduration", 0, "true"},
    {"--get-filename", "getfilename", 0, "true"},
    {"--get-format", "getformat", 0, "true"},
    {"-j --dump-json", "dumpjson", 0, "true"},
    {"-J --dump-single-json", "dump_single_json", 0, "true"},
    {"--print-json", "print_json", 0, "true"},
    {"--force-write-archive --force-write-download-archive --force-download-archive",
     "force_write_download_archive", 0, "true"},
    {"--newline", "progress_with_newline", 0, "true"},
    {"--no-progress", "noprogress", 0, "true"},
    {"--progress", "noprogress", 0, "false"},
    {"--console-title", "consoletitle", 0, "true"},
    {"--progress-template", "progress_template", 1, nullptr},
    {"--progress-delta", "progress_delta", 1, nullptr},
    {"-v --verbose", "verbose", 0, "true"},
    {"--dump-pages", "dump_intermediate_pages", 0, "true"},
    {"--write-pages", "write_pages", 0, "true"},
    {"--load-pages", "load_pages", 0, "true"},
    {"--print-traffic", "debug_printtraffic", 0, "true"},
    {"--encoding", "encoding", 1, nullptr},
    {"--legacy-server-connect", "legacy_server_connect", 0, "true"},
    {"--no-check-certificates", "no_check_certificate", 0, "true"},
    {"--prefer-insecure --prefer-unsecure", "prefer_insecure", 0, "true"},
    {"--user-agent", "user_agent", 1, nullptr},
    {"--referer", "referer", 1, nullptr},
    {"--add-headers", "headers", 1, nullptr},
    {"--bidi-workaround", "bidi_workaround", 0, "true"},
    {"--sleep-requests", "sleep_interval_requests", 1, nullptr},
    {"--sleep-interval --min-sleep-interval", "sleep_interval", 1, nullptr},
    {"--max-sleep-interval", "max_sleep_interval", 1, nullptr},
    {"--sleep-subtitles", "sleep_interval_subtitles", 1, nullptr},
    {"-f --format", "format", 1, nullptr},
    {"-S --format-sort", "format_sort", 1, nullptr},
    {"--format-sort-reset", "format_sort", 0, "none"},
    {"--format-sort-force --S-force", "format_sort_force", 0, "true"},
    {"--no-format-sort-force", "format_sort_force", 0, "false"},
    {"--video-multistreams", "allow_multiple_video_streams", 0, "true"},
    {"--no-video-multistreams", "allow_multiple_video_streams", 0, "false"},
    {"--audio-multistreams", "allow_multiple_audio_streams", 0, "true"},
    {"--no-audio-multistreams", "allow_multiple_audio_streams", 0, "false"},
    {"--all-formats", "format", 0, "all"},
    {"--prefer-free-formats", "prefer_free_formats", 0, "true"},
    {"--no-prefer-free-formats", "prefer_free_formats", 0, "false"},
    {"--check-formats", "check_formats", 0, "selected"},
    {"--check-all-formats", "check_formats", 0, "true"},
    {"--no-check-formats", "check_formats", 0, "false"},
    {"-F --list-formats", "listformats", 0, "true"},
    {"--list-formats-as-table", "listformats_table", 0, "true"},
    {"--list-formats-old --no-list-formats-as-table", "listformats_table", 0, "false"},
    {"--merge-output-format", "merge_output_format", 1, nullptr},
    {"--allow-unplayable-formats", "allow_unplayable_formats", 0, "true"},
    {"--no-allow-unplayable-formats", "allow_unplayable_formats", 0, "false"},
    {"--write-subs --write-srt", "writesubtitles", 0, "true"},
    {"--no-write-subs --no-write-srt", "writesubtitles", 0, "false"},
    {"--write-auto-subs --write-automatic-subs", "writeautomaticsub", 0, "true"},
    {"--no-write-auto-subs --no-write-automatic-subs", "writeautomaticsub", 0, "false"},
    {"--all-subs", "allsubtitles", 0, "true"},
    {"--list-subs", "listsubtitles", 0, "true"},
    {"--sub-format", "subtitlesformat", 1, nullptr},
    {"--sub-langs --srt-langs", "subtitleslangs", 1, nullptr},
    {"-u --username", "username", 1, nullptr},
    {"-p --password", "password", 1, nullptr},
    {"-2 --twofactor", "twofactor", 1, nullptr},
    {"-n --netrc", "usenetrc", 0, "true"},
    {"--netrc-location", "netrc_location", 1, nullptr},
    {"--netrc-cmd", "netrc_cmd", 1, nullptr},
    {"--video-password", "videopassword", 1, nullptr},
    {"--ap-mso", "ap_mso", 1, nullptr},
    {"--ap-username", "ap_username", 1, nullptr},
    {"--ap-password", "ap_password", 1, nullptr},
    {"--ap-list-mso", "ap_list_mso", 0, "true"},
    {"--client-certificate", "client_certificate", 1, nullptr},
    {"--client-certificate-key", "client_certificate_key", 1, nullptr},
    {"--client-certificate-password", "client_certificate_password", 1, nullptr},
    {"-x --extract-audio", "extractaudio", 0, "true"},
    {"--audio-format", "audioformat", 1, nullptr},
    {"--audio-quality", "audioquality", 1, nullptr},
    {"--remux-video", "remuxvideo", 1, nullptr},
    {"--recode-video", "recodevideo", 1, nullptr},
    {"--postprocessor-args --ppa", "postprocessor_args", 1, nullptr},
    {"-k --keep-video", "keepvideo", 0, "true"},
    {"--no-keep-video", "keepvideo", 0, "false"},
    {"--post-overwrites", "nopostoverwrites", 0, "false"},
    {"--no-post-overwrites", "nopostoverwrites", 0, "true"},
    {"--embed-subs", "embedsubtitles", 0, "true"},
    {"--no-embed-subs", "embedsubtitles", 0, "false"},
    {"--embed-thumbnail", "embedthumbnail", 0, "true"},
    {"--no-embed-thumbnail", "embedthumbnail", 0, "false"},
    {"--embed-metadata --add-metadata", "addmetadata", 0, "true"},
    {"--no-embed-metadata --no-add-metadata", "addmetadata", 0, "false"},
    {"--embed-chapters --add-chapters", "addchapters", 0, "true"},
    {"--no-embed-chapters --no-add-chapters", "addchapters", 0, "false"},
    {"--embed-info-json", "embed_infojson", 0, "true"},
    {"--no-embed-info-json", "embed_infojson", 0, "false"},
    {"--metadata-from-title", "metafromtitle", 1, nullptr},
    {"--parse-metadata", "parse_metadata", 1, nullptr},
    {"--replace-in-metadata", "parse_metadata", 3, nullptr},
    {"--xattrs --xattr", "xattrs", 0, "true"},
    {"--concat-playlist", "concat_playlist", 1, nullptr},
    {"--fixup", "fixup", 1, nullptr},
    {"--ffmpeg-location", "ffmpeg_location", 1, nullptr},
    {"--exec", "exec_cmd", 1, nullptr},
    {"--no-exec", "exec_cmd", 0, "none"},
    {"--exec-before-download", "exec_before_dl_cmd", 1, nullptr},
    {"--no-exec-before-download", "exec_before_dl_cmd", 0, "none"},
    {"--convert-subs --convert-sub --convert-subtitles", "convertsubtitles", 1, nullptr},
    {"--convert-thumbnails", "convertthumbnails", 1, nullptr},
    {"--split-chapters --split-tracks", "split_chapters", 0, "true"},
    {"--no-split-chapters --no-split-tracks", "split_chapters", 0, "false"},
    {"--remove-chapters", "remove_chapters", 1, nullptr},
    {"--no-remove-chapters", "remove_chapters", 0, "none"},
    {"--force-keyframes-at-cuts", "force_keyframes_at_cuts", 0, "true"},
    {"--no-force-keyframes-at-cuts", "force_keyframes_at_cuts", 0, "false"},
    {"--use-postprocessor", "add_postprocessors", 1, nullptr},
    {"--sponsorblock-mark", "sponsorblock_mark", 1, nullptr},
    {"--sponsorblock-remove", "sponsorblock_remove", 1, nullptr},
    {"--sponsorblock-chapter-title", "sponsorblock_chapter_title", 1, nullptr},
    {"--no-sponsorblock", "no_sponsorblock", 0, "true"},
    {"--sponsorblock-api", "sponsorblock_api", 1, nullptr},
    {"--extractor-retries", "extractor_retries", 1, nullptr},
    {"--allow-dynamic-mpd --no-ignore-dynamic-mpd", "dynamic_mpd", 0, "true"},
    {"--ignore-dynamic-mpd --no-allow-dynamic-mpd", "dynamic_mpd", 0, "false"},
    {"--hls-split-discontinuity", "hls_split_discontinuity", 0, "true"},
    {"--no-hls-split-discontinuity", "hls_split_discontinuity", 0, "false"},
    {"--extractor-args", "extractor_args", 1, nullptr},
    // Without a setting: --version, aliases, and the options kept for old configurations.
    {"--xattr-set-filesize", "", 0, "true"},
    {"--dump-user-agent", "", 0, "true"},
    {"--youtube-include-dash-manifest", "", 0, "true"},
    {"--no-youtube-skip-dash-manifest", "", 0, "true"},
    {"--youtube-skip-dash-manifest", "", 0, "true"},
    {"--no-youtube-include-dash-manifest", "", 0, "true"},
    {"--youtube-include-hls-manifest", "", 0, "true"},
    {"--no-youtube-skip-hls-manifest", "", 0, "true"},
    {"--youtube-skip-hls-manifest", "", 0, "true"},
    {"--no-youtube-include-hls-manifest", "", 0, "true"},
    {"--youtube-print-sig-code", "", 0, "true"},
    {"--sponskrub", "", 0, "true"},
    {"--no-sponskrub", "", 0, "true"},
    {"--sponskrub-cut", "", 0, "true"},
    {"--no-sponskrub-cut", "", 0, "true"},
    {"--sponskrub-force", "", 0, "true"},
    {"--no-sponskrub-force", "", 0, "true"},
    {"--prefer-avconv", "", 0, "true"},
    {"--no-prefer-ffmpeg", "", 0, "true"},
    {"--prefer-ffmpeg", "", 0, "true"},
    {"--no-prefer-avconv", "", 0, "true"},
    {"-C", "", 0, "true"},
    {"--call-home", "", 0, "true"},
    {"--no-call-home", "", 0, "true"},
    {"--include-ads", "", 0, "true"},
    {"--no-include-ads", "", 0, "true"},
    {"--write-annotations", "", 0, "true"},
    {"--no-write-annotations", "", 0, "true"},
    {"--sponskrub-location", "", 1, nullptr},
    {"--sponskrub-args", "", 1, nullptr},
    {"--cn-verification-proxy", "", 1, nullptr},
    {"--version", "", 0, "true"},
    {"--alias", "", 2, nullptr},
    {"-t --preset-alias", "", 1, nullptr},
};

// Each spelling of each option.
const std::vector<std::pair<std::string, const Option*>>& spellings() {
  static const std::vector<std::pair<std::string, const Option*>> all = [] {
    std::vector<std::pair<std::string, const Option*>> found;
    for (const Option& option : kOptions) {
      const std::string names = option.names;
      for (size_t from = 0; from < names.size();) {
        size_t end = names.find(' ', from);
        if (end == std::string::npos) end = names.size();
        found.emplace_back(names.substr(from, end - from), &option);
        from = end + 1;
      }
    }
    return found;
  }();
  return all;
}

// The long option `name` names: itself, or the one option whose spellings
// alone start with it.
const Option* longOption(const std::string& name, std::string& error) {
  std::set<const Option*> matches;
  for (const auto& spelling : spellings()) {
    if (spelling.first == name) return spelling.second;
    if (spelling.first.compare(0, name.size(), name) == 0 && spelling.first.size() > 2 &&
        spelling.first[1] == '-')
      matches.insert(spelling.second);
  }
  if (matches.size() == 1) return *matches.begin();
  error = (matches.empty() ? "no such option: " : "ambiguous option: ") + name;
  return nullptr;
}

// The option "-<letter>" names; null for none.
const Option* shortOption(char letter) {
  const std::string name = {'-', letter};
  for (const auto& spelling : spellings())
    if (spelling.first == name) return spelling.second;
  return nullptr;
}

// Takes `option`'s values from `args` at `next`, after the one given with it
// (`attached`); false, with `error`, when too few are left.
bool takeValues(const Option& option, const std::string& name, const std::string* attached,
                const std::vector<std::string>& args, size_t& next, Arguments& parsed,
                std::string& error) {
  Given given = {option.setting, {}, option.values == 0 ? option.flag : ""};
  if (attached) given.values.push_back(*attached);
  while (static_cast<int>(given.values.size()) < option.values) {
    if (next >= args.size()) {
      error = name + " option requires " + std::to_string(option.values) + " argument" +
              (option.values > 1 ? "s" : "");
      return false;
    }
    given.values.push_back(args[next++]);
  }
  parsed.given.push_back(given);
  return true;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r\n\v\f") - start + 1);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t end = text.find(separator, from);
    parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) return parts;
    from = end + 1;
  }
}

// The keys of a value given as "KEYS:VALUE" (several keys, separated by
// commas, when `several`), each one of `allowed`; `fallback` alone when it
// names none of them, and the whole text is the value.
std::vector<std::string> keysOf(const std::string& text, const std::set<std::string>& allowed,
                                bool several, const std::string& fallback, std::string& value) {
  value = text;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {fallback};
  const std::vector<std::string> keys =
      several ? splitAt(lowered(text.substr(0, colon)), ',')
              : std::vector<std::string>{lowered(text.substr(0, colon))};
  for (const std::string& key : keys)
    if (!allowed.count(key)) return {fallback};
  value = text.substr(colon + 1);
  return keys;
}

const std::set<std::string> kTemplateTypes = {
    "chapter", "subtitle", "thumbnail",    "description",    "annotation", "infojson",
    "link",    "pl_video", "pl_thumbnail", "pl_description", "pl_infojson"};
// The settings whose output implies --simulate.
const std::set<std::string> kGetting = {"dumpjson",     "getdescription", "getduration",
                                        "getfilename",  "getformat",      "getid",
                                        "getthumbnail", "gettitle",       "geturl"};
const std::set<std::string> kWhens = {"pre_process",  "after_filter", "video",       "before_dl",
                                      "post_process", "after_move",   "after_video", "playlist"};

// Python's int() of the text.
bool integerValue(const std::string& text, long long& number) {
  const std::string digits = trimmed(text);
  if (digits.empty()) return false;
  char* end = nullptr;
  number = std::strtoll(digits.c_str(), &end, 10);
  return *end == '\0';
}

// Reads one item of a --playlist-items list as yt-dlp's pattern does:
// [START][(:|-)[END|inf][:STEP]]. `start`, `end` are left at their fallbacks
// where not given.
bool readItem(const std::string& item, bool& range, long long& start, bool& hasStart, double& end,
              bool& hasEnd, long long& step) {
  // A number in front is the start, unless only the rest reads as a range
  // without one ("-3" is the third from the end, "-inf" a range).
  auto number = [](const std::string& text, size_t& at, long long& value) {
    size_t p = at;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    value = std::strtoll(text.substr(at, p - at).c_str(), nullptr, 10);
    at = p;
    return true;
  };
  auto rest = [&](size_t at) {
    range = false;
    hasEnd = false;
    step = 1;
    if (at == item.size()) return true;
    if (item[at] != ':' && item[at] != '-') return false;
    range = true;
    ++at;
    long long value = 0;
    if (number(item, at, value)) {
      end = static_cast<double>(value);
      hasEnd = true;
    } else if (item.compare(at, 8, "infinite") == 0) {
      at += 8;
    } else if (item.compare(at, 3, "inf") == 0) {
      at += 3;
    }
    if (at < item.size() && item[at] == ':') {
      ++at;
      if (!number(item, at, step)) return false;
    }
    return at == item.size();
  };
  size_t at = 0;
  hasStart = number(item, at, start);
  if (hasStart && rest(at)) return true;
  hasStart = false;
  return rest(0);
}

}  // namespace

bool shellWords(const std::string& text, std::vector<std::string>& words, std::string& error) {
  std::string word;
  bool inWord = false;  // a word is under way, though it may be empty ("")
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#') {
      // A comment runs to the end of the line, and ends the word before it.
      while (i < text.size() && text[i] != '\n') ++i;
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\\') {
      if (i >= text.size()) {
        error = "No escaped character";
        return false;
      }
      word += text[i++];
      inWord = true;
    } else if (c == '\'' || c == '"') {
      inWord = true;
      for (;;) {
        if (i >= text.size()) {
          error = "No closing quotation";
          return false;
        }
        const char d = text[i++];
        if (d == c) break;
        // Within double quotes a backslash escapes only itself and the quote.
        if (c == '"' && d == '\\' && i < text.size() && (text[i] == '\\' || text[i] == '"')) {
          word += text[i++];
        } else if (c == '"' && d == '\\' && i >= text.size()) {
          error = "No escaped character";
          return false;
        } else {
          word += d;
        }
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

bool parseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error) {
  size_t next = 0;
  while (next < args.size()) {
    const std::string arg = args[next++];
    if (arg == "--") {
      parsed.links.insert(parsed.links.end(), args.begin() + next, args.end());
      return true;
    }
    if (arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const Option* option = longOption(name, error);
      if (!option) return false;
      const std::string attached = equals == std::string::npos ? "" : arg.substr(equals + 1);
      if (equals != std::string::npos && option->values == 0) {
        error = name + " option does not take a value";
        return false;
      }
      if (!takeValues(*option, name, equals == std::string::npos ? nullptr : &attached, args, next,
                      parsed, error))
        return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      for (size_t k = 1; k < arg.size(); ++k) {
        const Option* option = shortOption(arg[k]);
        const std::string name = {'-', arg[k]};
        if (!option) {
          error = "no such option: " + name;
          return false;
        }
        // An option that takes values takes the rest of the word as its first.
        const std::string attached = arg.substr(k + 1);
        const bool attaches = option->values > 0 && !attached.empty();
        if (!takeValues(*option, name, attaches ? &attached : nullptr, args, next, parsed, error))
          return false;
        if (option->values > 0) break;
      }
    } else {
      parsed.links.push_back(arg);
    }
  }
  return true;
}

bool readSettings(const Arguments& parsed, Settings& settings, std::string& error) {
  int simulate = 0, quiet = 0;  // 1: given on, -1: given off, 0: not given
  std::string ignoreErrors;     // empty: not given
  bool getting = false;         // -J, -j, --get-*: their output implies --simulate
  bool printJson = false, forcePrint = false;
  bool earlyPrintsOnly = true;  // every --print is written before the download
  std::set<std::string> compat;
  for (const Given& given : parsed.given) {
    const std::string& setting = given.setting;
    const std::string value = given.values.empty() ? given.flag : given.values[0];
    const bool on = value == "true";
    if (setting == "dump_single_json") {
      settings.dumpRecord = on;
      getting = getting || on;
    } else if (kGetting.count(setting)) {
      getting = getting || on;
    } else if (setting == "print_json") {
      printJson = on;
    } else if (setting == "extract_flat") {
      settings.flat = value == "in_playlist";
    } else if (setting == "simulate") {
      simulate = on ? 1 : -1;
    } else if (setting == "quiet") {
      quiet = on ? 1 : -1;
    } else if (setting == "skip_download") {
      settings.skipDownload = on;
    } else if (setting == "noplaylist") {
      settings.noPlaylist = on;
    } else if (setting == "playlist_reverse") {
      settings.reverse = on;
    } else if (setting == "playlist_items") {
      std::vector<size_t> places;
      if (!playlistPlaces(value, 0, places)) {
        error = "Invalid playlist-items '" + value + "'";
        return false;
      }
      settings.playlistItems = value;
    } else if (setting == "ignoreerrors") {
      ignoreErrors = value;
    } else if (setting == "extractaudio") {
      settings.extractAudio = on;
    } else if (setting == "audioformat") {
      settings.audioFormat = value;
    } else if (setting == "keepvideo") {
      settings.keepVideo = on;
    } else if (setting == "restrictfilenames") {
      settings.restrictNames = on;
    } else if (setting == "windowsfilenames") {
      settings.windowsNames = on;
    } else if (setting == "overwrites") {
      settings.overwrites = value == "true" ? 1 : value == "false" ? -1 : 0;
    } else if (setting == "sleep_interval") {
      char* end = nullptr;
      settings.sleepInterval = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || settings.sleepInterval < 0) {
        error = "option --sleep-interval: invalid floating-point value: '" + value + "'";
        return false;
      }
    } else if (setting == "encoding") {
      settings.encoding = value;
    } else if (setting == "max_downloads") {
      if (!integerValue(value, settings.maxDownloads)) {
        error = "option --max-downloads: invalid integer value: '" + value + "'";
        return false;
      }
    } else if (setting == "download_archive") {
      settings.hasArchive = !given.values.empty();
      settings.archive = settings.hasArchive ? value : "";
    } else if (setting == "batchfile") {
      settings.hasBatchFile = !given.values.empty();
      settings.batchFile = settings.hasBatchFile ? value : "";
    } else if (setting == "outtmpl") {
      std::string tmpl;
      for (const std::string& key : keysOf(value, kTemplateTypes, true, "default", tmpl))
        if (key == "default") settings.outputTemplate = tmpl;
    } else if (setting == "paths") {
      std::set<std::string> allowed = kTemplateTypes;
      allowed.insert({"home", "temp"});
      std::string path;
      for (const std::string& key : keysOf(value, allowed, true, "home", path))
        if (key == "home") settings.home = path;
    } else if (setting == "print_to_file") {
      std::string tmpl;
      const std::string when = keysOf(value, kWhens, false, "video", tmpl)[0];
      settings.prints.push_back({when, tmpl, given.values[1]});
    } else if (setting == "forceprint") {
      std::string tmpl;
      const std::string when = keysOf(value, kWhens, false, "video", tmpl)[0];
      earlyPrintsOnly =
          earlyPrintsOnly && (when == "pre_process" || when == "after_filter" || when == "video");
      forcePrint = true;
    } else if (setting == "compat_opts") {
      for (const std::string& item : splitAt(value, ',')) {
        const std::string name = lowered(trimmed(item));
        if (!name.empty() && name[0] == '-')
          compat.erase(name.substr(1));
        else if (!name.empty())
          compat.insert(name);
      }
    }
  }
  settings.simulate = simulate != 0 ? simulate > 0 : getting || (forcePrint && earlyPrintsOnly);
  settings.quiet = quiet != 0 ? quiet > 0 : getting || printJson || forcePrint;
  settings.oldSanitization = compat.count("filename-sanitization") > 0;
  if (ignoreErrors.empty()) ignoreErrors = compat.count("abort-on-error") ? "false" : "";
  settings.abortOnError = ignoreErrors == "false";
  settings.home = trimmed(settings.home);
  settings.links = parsed.links;
  return true;
}

bool playlistPlaces(const std::string& items, size_t count, std::vector<size_t>& places) {
  places.clear();
  std::set<size_t> taken;
  const double size = static_cast<double>(count);
  for (const std::string& item : splitAt(items.empty() ? std::string(":") : items, ',')) {
    bool range = false, hasStart = false, hasEnd = false;
    long long start = 0, step = 1;
    double end = 0;
    if (item.empty() || !readItem(item, range, start, hasStart, end, hasEnd, step) || step == 0)
      return false;
    if (!range) {
      if (!hasStart) return false;
      hasEnd = true;
      end = static_cast<double>(start);
    }
    // As yt-dlp walks a list: 0-based, the end taken in, negatives from the end.
    double from = !hasStart ? (step > 0 ? 0 : size - 1) : start >= 0 ? start - 1 : size + start;
    double to = !hasEnd    ? (step > 0 ? std::numeric_limits<double>::infinity() : 0)
                : end >= 0 ? end - 1
                           : size + end;
    to += step > 0 ? 1 : -1;
    // Going back from beyond the end: from the last place the steps reach.
    if (step < 0 && from > size - 1)
      from -=
          std::ceil((from - (size - 1)) / static_cast<double>(-step)) * static_cast<double>(-step);
    for (double i = from; step > 0 ? i < to : i > to; i += static_cast<double>(step)) {
      if (i < 0) continue;
      if (i >= size) {
        if (step > 0) break;
        continue;
      }
      const size_t place = static_cast<size_t>(i) + 1;
      if (taken.insert(place).second) places.push_back(place);
    }
  }
  return true;
}
