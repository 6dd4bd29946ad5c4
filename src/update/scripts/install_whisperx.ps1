# Installs the speech components (WhisperX and faster-whisper) into Purlo's
# managed runtime %ProgramData%\Purlo\python, where Purlo looks for
# python.exe, Scripts\whisperx.exe and faster-whisper in Lib\site-packages.
# Started elevated by helper.exe with PURLO_RUNTIME_TARGET=programdata:
# -LogFile <path> -ProgressFile <path> -DoneFile <path>.
# Reports "<percent>|<message>" lines in UTF-8; the done line decides the outcome.
#
# %ProgramData%\Purlo is first given its own protected access list (SYSTEM and
# Administrators full, Users read and execute): the stock ProgramData lets
# every user add files below it. What another user may have put there before
# is set aside, not protected.
# No python.exe found there is ever run: each install fetches a Python for
# Windows (.zip, python.exe at its top, with ensurepip) over https only into a
# fresh folder, checks it against the SHA-256 served beside it at
# "<address>.sha256", unpacks it into a fresh staging folder and only then
# moves it in place of the old runtime; the address is a deployment setting
# that PURLO_PYTHON_RUNTIME_URL overrides. The packages come from the Python
# Package Index through that python's pip. The shared steps live in
# install_common.ps1 beside this script.
# This script has been checked with a PowerShell grammar only, never run on Windows.
param(
    [string]$LogFile = '',
    [string]$ProgressFile = '',
    [string]$DoneFile = ''
)

$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2.0
. (Join-Path $PSScriptRoot 'install_common.ps1')

$DefaultRuntimeUrl = 'https://@PURLO_WEB_HOST@/Purlo/python/purlo-python-windows-x86_64.zip'

# Only ever given a python.exe this run fetched and checked.
function Test-Python([string]$Python) {
    if (-not (Test-Path -LiteralPath $Python -PathType Leaf)) { return $false }
    return (Invoke-Logged $Python @('-c', 'import sys')) -eq 0
}

$url = "$env:PURLO_PYTHON_RUNTIME_URL".Trim()
if ($url -eq '') { $url = $DefaultRuntimeUrl }
$programData = $env:ProgramData
if ([string]::IsNullOrEmpty($programData)) { $programData = 'C:\ProgramData' }
$root = Join-Path $programData 'Purlo'
$runtime = Join-Path $root 'python'
$python = Join-Path $runtime 'python.exe'
$whisperx = Join-Path (Join-Path $runtime 'Scripts') 'whisperx.exe'
$staging = ''
$download = ''
Write-Log "Installing speech components into $runtime (target $env:PURLO_RUNTIME_TARGET)"
Write-ProgressLine 2 'Preparing the speech runtime...'
try {
    [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12
    [void](Assert-Https $url)
    $stamp = "$PID-$([DateTime]::UtcNow.Ticks)"
    Write-ProgressLine 3 'Protecting the Purlo folder...'
    Protect-PurloFolder $root (Join-Path $programData "Purlo.set-aside-$stamp")
    $download = Join-Path $root ".python.download-$stamp"
    $staging = Join-Path $root ".python.staging-$stamp"
    New-FreshFolder $download
    New-FreshFolder $staging
    $archive = Join-Path $download 'python.zip'
    [void](Get-VerifiedArchive $url $archive 5 30 31 'the speech runtime' 'speech runtime')
    Write-ProgressLine 33 'Unpacking the speech runtime...'
    Expand-Checked $archive $staging 'runtime'
    if (-not (Test-Python (Join-Path $staging 'python.exe'))) {
        throw 'The downloaded speech runtime has no working python.exe.'
    }
    Install-Staged $staging $runtime (Join-Path $root ".python.old-$stamp")
    $staging = ''
    if (-not (Test-Path -LiteralPath $python -PathType Leaf)) {
        throw "The speech runtime was moved in but $python is missing."
    }
    Remove-Checked $download
    $download = ''

    Write-ProgressLine 40 'Preparing pip...'
    if ((Invoke-Logged $python @('-m', 'pip', '--version')) -ne 0) {
        if ((Invoke-Logged $python @('-m', 'ensurepip', '--upgrade', '--default-pip')) -ne 0) {
            throw 'Could not set up pip in the speech runtime.'
        }
    }
    Write-ProgressLine 45 'Updating pip...'
    if ((Invoke-Logged $python @('-m', 'pip', 'install', '--disable-pip-version-check',
                '--upgrade', 'pip')) -ne 0) {
        throw 'Could not update pip in the speech runtime.'
    }
    Write-ProgressLine 55 'Installing faster-whisper...'
    if ((Invoke-Logged $python @('-m', 'pip', 'install', '--disable-pip-version-check',
                '--upgrade', 'faster-whisper')) -ne 0) {
        throw 'Could not install faster-whisper.'
    }
    Write-ProgressLine 75 'Installing WhisperX...'
    if ((Invoke-Logged $python @('-m', 'pip', 'install', '--disable-pip-version-check',
                '--upgrade', 'whisperx')) -ne 0) {
        throw 'Could not install WhisperX.'
    }
    Write-ProgressLine 95 'Checking the installed tools...'
    if (-not (Test-Path -LiteralPath $whisperx -PathType Leaf)) {
        throw 'WhisperX was installed but its whisperx tool is missing.'
    }
    if ((Invoke-Logged $python @('-c', 'import faster_whisper')) -ne 0) {
        throw 'faster-whisper was installed but cannot be imported.'
    }
} catch {
    Remove-Leftover $staging
    Remove-Leftover $download
    Exit-Install 1 $_.Exception.Message
}
Write-ProgressLine 100 'Speech components installed.'
Exit-Install 0 ''
