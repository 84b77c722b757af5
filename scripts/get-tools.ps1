# Fills bin\windows with yt-dlp.exe, deno.exe and ffmpeg.exe from their
# publishers' release downloads, each checked against its published SHA-256.
# A yt-dlp.exe already there is updated instead when it is older than a week.
# Run from the folder you start pellorin.exe in:
#   powershell -ExecutionPolicy Bypass -File scripts\get-tools.ps1
$ErrorActionPreference = 'Stop'
$bin = 'bin\windows'
New-Item -ItemType Directory -Force $bin | Out-Null
$tmp = Join-Path $env:TEMP ('pellorin-tools-' + [guid]::NewGuid())
New-Item -ItemType Directory $tmp | Out-Null

function Get-Checked($url, $sumsUrl, $name) {
  $file = Join-Path $tmp $name
  Invoke-WebRequest $url -OutFile $file
  $sums = (Invoke-WebRequest $sumsUrl).Content
  if ($sums -is [byte[]]) { $sums = [Text.Encoding]::UTF8.GetString($sums) }
  # A list names each file after its sum; a file of one sum holds just that one.
  $line = ($sums -split "`n") | Where-Object { $_ -match ('[\s*]' + [regex]::Escape($name) + '\s*$') } | Select-Object -First 1
  if (-not $line) { $line = $sums }
  $expected = ([regex]::Match($line, '[0-9a-fA-F]{64}')).Value
  $actual = (Get-FileHash $file -Algorithm SHA256).Hash
  if (-not $expected -or $actual -ne $expected.ToUpper()) { throw "Checksum of $name does not match" }
  return $file
}

# YouTube changes often enough that a yt-dlp a few weeks old stops working
# there; the publisher's build updates itself and checks what it fetches.
$ytdlp = "$bin\yt-dlp.exe"
if (Test-Path $ytdlp) {
  if ((Get-Item $ytdlp).LastWriteTime -lt (Get-Date).AddDays(-7)) {
    & $ytdlp -U *> $null
    if ($LASTEXITCODE -eq 0) {
      (Get-Item $ytdlp).LastWriteTime = Get-Date
    } else {
      Write-Host "Could not update $ytdlp (no internet?); the one there is kept."
    }
  }
} else {
  $f = Get-Checked 'https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe' `
                   'https://github.com/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS' 'yt-dlp.exe'
  Copy-Item $f $ytdlp
}

$f = Get-Checked 'https://github.com/denoland/deno/releases/latest/download/deno-x86_64-pc-windows-msvc.zip' `
                 'https://github.com/denoland/deno/releases/latest/download/deno-x86_64-pc-windows-msvc.zip.sha256sum' 'deno-x86_64-pc-windows-msvc.zip'
Expand-Archive $f -DestinationPath $tmp -Force
Copy-Item "$tmp\deno.exe" "$bin\deno.exe"

# ffmpeg.org publishes no Windows binaries itself; it links these builds.
$f = Get-Checked 'https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/ffmpeg-master-latest-win64-gpl.zip' `
                 'https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/checksums.sha256' 'ffmpeg-master-latest-win64-gpl.zip'
Expand-Archive $f -DestinationPath $tmp -Force
Copy-Item "$tmp\ffmpeg-master-latest-win64-gpl\bin\ffmpeg.exe" "$bin\ffmpeg.exe"

Remove-Item -Recurse -Force $tmp
Write-Host "bin\windows now holds yt-dlp.exe, deno.exe and ffmpeg.exe"
