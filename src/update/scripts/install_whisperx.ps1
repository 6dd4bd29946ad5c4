# Installs the speech components (WhisperX and faster-whisper) into Purlo's
# managed runtime %ProgramData%\Purlo\python, where Purlo looks for
# python.exe, Scripts\whisperx.exe and faster-whisper in Lib\site-packages.
# Started elevated by helper.exe with PURLO_RUNTIME_TARGET=programdata:
# -LogFile <path> -ProgressFile <path> -DoneFile <path>.
# Reports "<percent>|<message>" lines in UTF-8; the done line decides the outcome.
#
# %ProgramData%\Purlo is first made a folder only administrators can change
# (SYSTEM and Administrators full, Users read and execute): the stock
# ProgramData lets every user add folders and files below it. What another
# user may have put there before is set aside, never protected or run.
# No python.exe found there is ever run: each install fetches a Python for
# Windows (.zip, python.exe at its top, with ensurepip) over https only into a
# fresh folder, checks it against the SHA-256 built into this script when
# Purlo was built, unpacks it into a fresh staging folder and checks its
# version. The address is a deployment setting that PURLO_PYTHON_RUNTIME_URL
# overrides; any address serves only that one archive. The packages come
# from the Python Package Index through that python's pip: every one of them
# listed in speech_packages.txt beside this script, each pinned to one
# version and the SHA-256 of its wheel, installed without dependencies of
# its own choosing (--no-deps), wheels only. The old runtime waits aside until the new one imports WhisperX,
# faster-whisper and torch, and comes back on any failure. The shared steps
# live in install_common.ps1 beside this script.
# This script has been checked with a PowerShell grammar only, never run on Windows.
param(
    [string]$LogFile = '',
    [string]$ProgressFile = '',
    [string]$DoneFile = ''
)

$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2.0
# Read as text: a dot-sourced path is a wildcard pattern, which a "[" in
# the program folder's name turns into another file.
. ([ScriptBlock]::Create([System.IO.File]::ReadAllText((Join-Path $PSScriptRoot 'install_common.ps1'))))

$DefaultRuntimeUrl = 'https://@PURLO_WEB_HOST@/Purlo/python/purlo-python-windows-x86_64.zip'
# The runtime archive this Purlo installs and the Python it holds, built in
# when Purlo is built.
$RuntimeDigest = '@PURLO_PYTHON_RUNTIME_SHA256@'
$RuntimeVersion = '@PURLO_PYTHON_RUNTIME_VERSION@'
# Every package the install takes, pip included, each pinned to a version
# and the SHA-256 of its win_amd64 wheel for the runtime's Python: whatever
# the index serves otherwise, and whatever a package asks for besides,
# never comes in; wheels only, so no source package's setup.py runs as
# administrator. The list is laid out by the build (a release gives the one
# it compiled with hashes), and helper.exe checks it with the scripts.
$PackageList = Join-Path $PSScriptRoot 'speech_packages.txt'
$NeededPackages = @('pip', 'faster-whisper', 'whisperx', 'torch', 'torchaudio')
$Unpinned = 'This Purlo was built without the pinned list of its speech packages, so it ' +
    'cannot install the speech components. Install a released Purlo, which carries the list.'
$PipFlags = @('--isolated', '--no-input', '--no-cache-dir', '--disable-pip-version-check')
$PipInstall = @('install', '--no-deps', '--require-hashes', '--only-binary', ':all:',
    '--no-warn-script-location')
# What the consent box tells the user: the download, the packages, and the
# old runtime kept until the new one works.
$NeededBytes = [long]12 * 1073741824

# Only ever given a python.exe this run fetched and checked: it must be the
# Python built in.
function Test-Python([string]$Python) {
    if (-not (Test-Path -LiteralPath $Python -PathType Leaf)) { return $false }
    $check = "import sys; sys.exit(0 if '%d.%d.%d' % sys.version_info[:3] == '$RuntimeVersion' else 3)"
    return (Invoke-Python $Python @('-c', $check) $work 5) -eq 0
}

function Invoke-Pip([string[]]$Words, [int]$Minutes) {
    return Invoke-Python $python (@('-m', 'pip') + $PipFlags + $Words) $work $Minutes
}

# The pinned list: one "name==version --hash=sha256:<hex>" line per package
# (blank lines and comments skipped). Refused unless every line is one and
# pip and the speech packages are among them.
function Read-PackageList([string]$Path) {
    if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) { throw $Unpinned }
    $lines = @()
    $names = @()
    foreach ($line in [System.IO.File]::ReadAllLines($Path, $Utf8)) {
        $text = $line.Trim()
        if ($text -eq '' -or $text.StartsWith('#')) { continue }
        if ($text -cnotmatch '^([A-Za-z0-9][A-Za-z0-9._-]*)==[A-Za-z0-9.+!-]+( --hash=sha256:[0-9a-f]{64})+$') {
            throw $Unpinned
        }
        $names += $Matches[1].ToLowerInvariant().Replace('_', '-')
        $lines += $text
    }
    foreach ($needed in $NeededPackages) {
        if ($names -notcontains $needed) { throw $Unpinned }
    }
    return $lines
}

# $Lines of the list as the requirements file $File, in the protected work
# folder; its path.
function Write-Requirements([string[]]$Lines, [string]$File) {
    [System.IO.File]::WriteAllText($File, (($Lines -join "`r`n") + "`r`n"), $Utf8)
    return $File
}

$url = "$env:PURLO_PYTHON_RUNTIME_URL".Trim()
if ($url -eq '') { $url = $DefaultRuntimeUrl }
# The system's own folder, not a variable the caller set.
$programData = [Environment]::GetFolderPath('CommonApplicationData')
$root = Join-Path $programData 'Purlo'
$runtime = Join-Path $root 'python'
$python = Join-Path $runtime 'python.exe'
$whisperx = Join-Path (Join-Path $runtime 'Scripts') 'whisperx.exe'
$staging = ''
$download = ''
$work = ''
Write-Log "Installing speech components from $url into $runtime (target $env:PURLO_RUNTIME_TARGET)"
Write-ProgressLine 2 'Preparing the speech runtime...'
try {
    [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12
    [void](Assert-Https $url)
    if ($RuntimeVersion -notmatch '^\d+\.\d+\.\d+$') {
        throw 'This Purlo was built without the version of its speech runtime.'
    }
    $packages = @(Read-PackageList $PackageList)
    $stamp = New-RunStamp
    Write-ProgressLine 3 'Protecting the Purlo folder...'
    Protect-PurloFolder $root (Join-Path $programData "Purlo.set-aside-$stamp")
    Clear-Leftovers $root 'python'
    Assert-FreeSpace $root $NeededBytes 'the speech components'
    $download = Join-Path $root ".python.download-$stamp"
    $staging = Join-Path $root ".python.staging-$stamp"
    $work = Join-Path $root ".python.work-$stamp"
    New-FreshFolder $download
    New-FreshFolder $staging
    New-FreshFolder $work
    $archive = Join-Path $download 'python.zip'
    [void](Get-VerifiedArchive $url $archive $RuntimeDigest 5 30 31 'the speech runtime' 'speech runtime')
    Write-ProgressLine 33 'Unpacking the speech runtime...'
    Expand-Checked $archive $staging 'runtime'
    if (-not (Test-Python (Join-Path $staging 'python.exe'))) {
        throw "The downloaded speech runtime has no working python.exe of Python $RuntimeVersion."
    }
    Remove-Leftover $download
    $download = ''
    Install-Staged $staging $runtime (Join-Path $root ".python.old-$stamp") {
        if (-not (Test-Path -LiteralPath $python -PathType Leaf)) {
            throw "The speech runtime was moved in but $python is missing."
        }
        Write-ProgressLine 40 'Preparing pip...'
        if ((Invoke-Pip @('--version') 5) -ne 0) {
            if ((Invoke-Python $python @('-m', 'ensurepip', '--upgrade', '--default-pip') $work 10) -ne 0) {
                throw 'Could not set up pip in the speech runtime.'
            }
        }
        Write-ProgressLine 45 'Updating pip...'
        $pip = Write-Requirements @($packages | Where-Object { $_ -match '^pip==' }) (Join-Path $work 'pip.txt')
        if ((Invoke-Pip ($PipInstall + @('-r', $pip)) 15) -ne 0) {
            throw 'Could not update pip in the speech runtime.'
        }
        Write-ProgressLine 55 'Installing WhisperX, faster-whisper and torch...'
        $speech = Write-Requirements @($packages | Where-Object { $_ -notmatch '^pip==' }) (Join-Path $work 'speech.txt')
        if ((Invoke-Pip ($PipInstall + @('-r', $speech)) 120) -ne 0) {
            throw 'Could not install WhisperX.'
        }
        Write-ProgressLine 95 'Checking the installed tools...'
        if (-not (Test-Path -LiteralPath $whisperx -PathType Leaf)) {
            throw 'WhisperX was installed but its whisperx tool is missing.'
        }
        # The last check: what Purlo runs must load, not just be there.
        if ((Invoke-Python $python @('-c', 'import whisperx, faster_whisper, torch') $work 15) -ne 0) {
            throw 'The speech components were installed but cannot be imported.'
        }
    }
    $staging = ''
    # Installed: a clean-up that fails now (a file a virus scan holds) is no
    # failed install; the next run's clean-up takes what is left.
    Remove-Leftover $work
    $work = ''
} catch {
    $failure = $_.Exception.Message
    Remove-Leftover $staging
    Remove-Leftover $download
    Remove-Leftover $work
    Exit-Install 1 $failure
}
Write-ProgressLine 100 'Speech components installed.'
Exit-Install 0 ''
