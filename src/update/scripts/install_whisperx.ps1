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
# from the Python Package Index through that python's pip, pinned, as wheels
# only. The old runtime waits aside until the new one imports WhisperX,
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
# Pinned, and wheels only: no source package's setup.py runs as administrator.
$PipPackage = 'pip==24.3.1'
$SpeechPackages = @('faster-whisper==1.1.0', 'whisperx==3.3.1', 'torch==2.5.1', 'torchaudio==2.5.1')
$PipFlags = @('--isolated', '--no-input', '--no-cache-dir', '--disable-pip-version-check')
$PipInstall = @('install', '--only-binary', ':all:', '--no-warn-script-location')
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
    $stamp = New-RunStamp
    Enter-InstallLock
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
    Remove-Checked $download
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
        if ((Invoke-Pip ($PipInstall + @($PipPackage)) 15) -ne 0) {
            throw 'Could not update pip in the speech runtime.'
        }
        Write-ProgressLine 55 'Installing faster-whisper...'
        if ((Invoke-Pip ($PipInstall + @($SpeechPackages[0])) 30) -ne 0) {
            throw 'Could not install faster-whisper.'
        }
        Write-ProgressLine 75 'Installing WhisperX...'
        if ((Invoke-Pip ($PipInstall + $SpeechPackages) 90) -ne 0) {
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
    Remove-Checked $work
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
