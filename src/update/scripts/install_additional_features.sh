#!/bin/sh
# Installs the Additional Features pack (vision plugin, ONNX Runtime, detector
# model) into <program-data root>/additional_features.
# Started by helper: -LogFile <path> -ProgressFile <path> -DoneFile <path>.
#
# The pack archive (.tar.gz) is fetched over https only (TLS 1.2 at least,
# redirects to https only) and must match the SHA-256 served beside it at
# "<address>.sha256". It is unpacked into a staging folder of the program-data
# root (links, special entries and members leaving it refused, nothing group-
# or other-writable), install-state.json is written, and only then is the
# staging folder swapped in; the old pack stays until that moment.
# The address is a deployment setting; PURLO_ADDITIONAL_FEATURES_URL overrides it.

DEFAULT_URL="https://@PURLO_WEB_HOST@/Purlo/additional_features/purlo-additional-features-linux-x86_64.tar.gz"

LOG_FILE=""
PROGRESS_FILE=""
DONE_FILE=""
while [ $# -gt 0 ]; do
    case "$1" in
        -LogFile) LOG_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        -ProgressFile) PROGRESS_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        -DoneFile) DONE_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        *) shift ;;
    esac
done

if ! command -v python3 > /dev/null 2>&1; then
    [ -n "$DONE_FILE" ] && printf '1|%s\n' "python3 was not found. Install python3, then try again." > "$DONE_FILE"
    exit 1
fi

export PURLO_PACK_DEFAULT_URL="$DEFAULT_URL"
exec python3 - "$LOG_FILE" "$PROGRESS_FILE" "$DONE_FILE" <<'PY'
import hashlib
import json
import os
import shutil
import ssl
import sys
import tarfile
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import PurePosixPath

LOG_FILE, PROGRESS_FILE, DONE_FILE = sys.argv[1:4]


class InstallError(Exception):
    pass


def log(text):
    if not LOG_FILE:
        return
    try:
        with open(LOG_FILE, "a", encoding="utf-8") as f:
            f.write(time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()) + " " + text + "\n")
    except OSError:
        pass


def write_whole(path, text):
    if not path:
        return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def progress(percent, message):
    log("[%d%%] %s" % (percent, message))
    try:
        write_whole(PROGRESS_FILE, "%d|%s\n" % (percent, message))
    except OSError:
        pass


def finish(code, message):
    log("done: %d %s" % (code, message))
    try:
        write_whole(DONE_FILE, "%d|%s\n" % (code, message))
    except OSError:
        pass
    sys.exit(code)


def program_data_root():
    base = os.environ.get("ProgramData") or ""
    if not base:
        base = os.environ.get("XDG_DATA_HOME") or ""
        if not os.path.isabs(base):
            base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "Purlo")


def require_https(url):
    if urllib.parse.urlsplit(url).scheme.lower() != "https":
        raise InstallError("Only https addresses are allowed: %s" % url)


class HttpsOnlyRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        require_https(newurl)
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def opener():
    context = ssl.create_default_context()
    try:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
    except (AttributeError, ValueError) as exc:
        raise InstallError("TLS 1.2 could not be required: %s" % exc)
    return urllib.request.build_opener(
        urllib.request.HTTPSHandler(context=context), HttpsOnlyRedirects())


def fetch(url, sink, on_chunk=None):
    require_https(url)
    request = urllib.request.Request(url, headers={"User-Agent": "Purlo-installer"})
    with opener().open(request, timeout=60) as response:
        require_https(response.geturl())
        total = int(response.headers.get("Content-Length") or 0)
        done = 0
        while True:
            chunk = response.read(1 << 16)
            if not chunk:
                break
            sink(chunk)
            done += len(chunk)
            if on_chunk:
                on_chunk(done, total)


def fetch_digest(url):
    parts = []
    fetch(url, parts.append)
    words = b"".join(parts).decode("ascii", "replace").split()
    digest = words[0].lower() if words else ""
    if len(digest) != 64 or any(c not in "0123456789abcdef" for c in digest):
        raise InstallError("The published checksum of the pack could not be read.")
    return digest


def member_parts(name):
    if name.startswith("/") or "\\" in name:
        raise InstallError("The pack archive holds an unsafe entry: %s" % name)
    parts = [p for p in PurePosixPath(name).parts if p not in ("", ".")]
    if any(p == ".." for p in parts):
        raise InstallError("The pack archive holds an entry outside the pack: %s" % name)
    return parts


def unpack(archive, dest):
    real_dest = os.path.realpath(dest)
    with tarfile.open(archive, "r:gz") as tf:
        for member in tf:
            parts = member_parts(member.name)
            if not parts:
                continue
            target = os.path.join(dest, *parts)
            real_parent = os.path.realpath(os.path.dirname(target))
            if real_parent != real_dest and not real_parent.startswith(real_dest + os.sep):
                raise InstallError("The pack archive holds an entry outside the pack: %s"
                                   % member.name)
            if member.isdir():
                os.makedirs(target, mode=0o755, exist_ok=True)
                os.chmod(target, 0o755)
            elif member.isfile():
                os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
                mode = 0o755 if member.mode & 0o111 else 0o644
                fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode)
                with os.fdopen(fd, "wb") as out, tf.extractfile(member) as src:
                    shutil.copyfileobj(src, out)
                os.chmod(target, mode)
            else:
                raise InstallError("The pack archive holds a link or special entry: %s"
                                   % member.name)


def write_state(dest, digest, url):
    state_path = os.path.join(dest, "install-state.json")
    version = ""
    try:
        with open(state_path, encoding="utf-8") as f:
            packed = json.load(f)
        if isinstance(packed, dict):
            version = str(packed.get("version") or "").strip()
    except (OSError, ValueError):
        pass
    state = {
        "version": version,
        "installed_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "source": url,
        "sha256": digest,
    }
    if os.path.lexists(state_path):
        os.remove(state_path)
    fd = os.open(state_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(state, f, indent=2)
        f.write("\n")


def swap_in(staging, final):
    old = None
    if os.path.lexists(final):
        old = "%s.old-%d-%d" % (final, os.getpid(), int(time.time() * 1000))
        os.rename(final, old)
    try:
        os.rename(staging, final)
    except OSError:
        if old:
            os.rename(old, final)
        raise
    if old:
        shutil.rmtree(old, ignore_errors=True)


def main():
    os.umask(0o022)
    url = (os.environ.get("PURLO_ADDITIONAL_FEATURES_URL") or "").strip() or \
        os.environ.get("PURLO_PACK_DEFAULT_URL", "")
    root = program_data_root()
    final = os.path.join(root, "additional_features")
    log("Installing the Additional Features pack from %s into %s" % (url, final))
    progress(2, "Preparing download...")
    staging = download = None
    try:
        require_https(url)
        os.makedirs(root, mode=0o755, exist_ok=True)
        download = tempfile.mkdtemp(prefix=".additional_features.download-", dir=root)
        staging = tempfile.mkdtemp(prefix=".additional_features.staging-", dir=root)
        digest = fetch_digest(url + ".sha256")
        archive = os.path.join(download, "pack.tar.gz")
        hasher = hashlib.sha256()
        last = [-1]
        with open(archive, "wb") as out:
            def sink(chunk):
                out.write(chunk)
                hasher.update(chunk)

            def on_chunk(done, total):
                pct = 5 + int(65 * done / total) if total else 5
                if pct != last[0]:
                    last[0] = pct
                    mb = done / 1048576.0
                    progress(min(pct, 70), "Downloading Additional Features (%.1f MB)..." % mb)
            progress(5, "Downloading Additional Features...")
            fetch(url, sink, on_chunk)
        progress(72, "Checking the download...")
        if hasher.hexdigest() != digest:
            raise InstallError("The downloaded pack does not match its published checksum.")
        progress(80, "Unpacking...")
        unpack(archive, staging)
        write_state(staging, digest, url)
        os.chmod(staging, 0o755)
        progress(95, "Finishing the install...")
        swap_in(staging, final)
        staging = None
    except InstallError as exc:
        finish(1, "Additional Features installation failed: %s" % exc)
    except (urllib.error.URLError, OSError, tarfile.TarError, ssl.SSLError, ValueError) as exc:
        reason = getattr(exc, "reason", None) or exc
        finish(1, "Additional Features installation failed: %s" % reason)
    finally:
        for folder in (staging, download):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
    progress(100, "Additional Features installed.")
    finish(0, "")


main()
PY
