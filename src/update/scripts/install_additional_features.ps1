# Installs the Additional Features pack (vision plugin, ONNX Runtime, detector
# model) into %ProgramData%\Purlo\additional_features.
# Started elevated by helper.exe: -LogFile <path> -ProgressFile <path> -DoneFile <path>.
# Reports "<percent>|<message>" lines in UTF-8; the done line decides the outcome.
#
# The pack archive (.zip) is fetched over https only (TLS 1.2, redirects to
# https only) and must match the SHA-256 built into this script when Purlo
# was built; any address serves only that one archive.
# %ProgramData%\Purlo is first made a folder only administrators can change
# (SYSTEM and Administrators full, Users read and execute): the stock
# ProgramData lets every user add files below it, and Purlo loads no DLL from
# such a folder. What another user may have put there before is set aside,
# never protected.
# The archive is downloaded into a fresh folder there and checked, unpacked
# into a fresh staging folder (entries leaving it refused), install-state.json
# is written, and only then is the staging folder moved in; the old pack stays
# until that moment. The shared steps live in install_common.ps1 beside this.
# The address is a deployment setting; PURLO_ADDITIONAL_FEATURES_URL overrides it.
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

$DefaultUrl = 'https://@PURLO_WEB_HOST@/Purlo/additional_features/purlo-additional-features-windows-x86_64.zip'
# The pack archive this Purlo installs, built in when Purlo is built.
$PackDigest = '@PURLO_ADDITIONAL_FEATURES_SHA256@'
$PackVersion = '@PURLO_ADDITIONAL_FEATURES_VERSION@'
# The download, the unpacked pack and the old one until the new is in.
$NeededBytes = [long]2 * 1073741824

# What Purlo loads from the pack: without them the install is no install.
function Assert-PackLayout([string]$Pack) {
    foreach ($file in @('site-packages\cv2\purlo_vision.dll',
                        'site-packages\onnxruntime\capi\onnxruntime.dll')) {
        if (-not (Test-Path -LiteralPath (Join-Path $Pack $file) -PathType Leaf)) {
            throw "The pack archive lacks $file."
        }
    }
    $models = Join-Path $Pack 'models\auto_nudity_detector'
    if (-not (Test-Path -LiteralPath $models -PathType Container) -or
        @(Get-ChildItem -LiteralPath $models -Filter '*.onnx' -File).Count -eq 0) {
        throw 'The pack archive lacks the detector model (models\auto_nudity_detector\*.onnx).'
    }
}

# install-state.json, UTF-8 without a byte-order mark (Purlo reads no state
# that starts with one). The version is the one built in; a pack whose own
# file names another is not the pack this Purlo knows.
function Write-InstallState([string]$Pack, [string]$Digest, [string]$Url) {
    $path = Join-Path $Pack 'install-state.json'
    if (Test-Path -LiteralPath $path -PathType Leaf) {
        $packed = ''
        try {
            $state = [System.IO.File]::ReadAllText($path, $Utf8) | ConvertFrom-Json
            if ($null -ne $state -and $null -ne $state.PSObject.Properties['version']) {
                $packed = ([string]$state.version).Trim()
            }
        } catch {
            Write-Log "The pack's own install-state.json could not be read: $($_.Exception.Message)"
        }
        if ($packed -ne '' -and $packed -ne $PackVersion) {
            throw "The pack archive holds version $packed, not $PackVersion."
        }
        Remove-Checked $path
    }
    $state = [ordered]@{
        version      = $PackVersion
        installed_at = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ssZ')
        source       = $Url
        sha256       = $Digest
    }
    [System.IO.File]::WriteAllText($path, ($state | ConvertTo-Json) + "`r`n", $Utf8)
}

$url = "$env:PURLO_ADDITIONAL_FEATURES_URL".Trim()
if ($url -eq '') { $url = $DefaultUrl }
# The system's own folder, not a variable the caller set.
$programData = [Environment]::GetFolderPath('CommonApplicationData')
$root = Join-Path $programData 'Purlo'
$final = Join-Path $root 'additional_features'
$staging = ''
$download = ''
Write-Log "Installing the Additional Features pack from $url into $final"
Write-ProgressLine 2 'Preparing download...'
try {
    [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12
    [void](Assert-Https $url)
    if ($PackVersion.Trim() -eq '' -or $PackVersion.StartsWith('@')) {
        throw 'This Purlo was built without the version of its Additional Features pack.'
    }
    $stamp = New-RunStamp
    Write-ProgressLine 3 'Protecting the Purlo folder...'
    Protect-PurloFolder $root (Join-Path $programData "Purlo.set-aside-$stamp")
    Clear-Leftovers $root 'additional_features'
    Assert-FreeSpace $root $NeededBytes 'Additional Features'
    $download = Join-Path $root ".additional_features.download-$stamp"
    $staging = Join-Path $root ".additional_features.staging-$stamp"
    New-FreshFolder $download
    New-FreshFolder $staging
    $archive = Join-Path $download 'pack.zip'
    $digest = Get-VerifiedArchive $url $archive $PackDigest 5 70 72 'Additional Features' 'pack'
    Write-ProgressLine 80 'Unpacking...'
    Expand-Checked $archive $staging 'pack'
    Assert-PackLayout $staging
    Write-InstallState $staging $digest $url
    Write-ProgressLine 95 'Finishing the install...'
    Install-Staged $staging $final (Join-Path $root ".additional_features.old-$stamp")
    $staging = ''
    # Installed: a clean-up that fails now (a file a virus scan holds) is no
    # failed install; the next run's clean-up takes what is left.
    Remove-Leftover $download
    $download = ''
} catch {
    $failure = $_.Exception.Message
    Remove-Leftover $staging
    Remove-Leftover $download
    Exit-Install 1 "Additional Features installation failed: $failure"
}
Write-ProgressLine 100 'Additional Features installed.'
Exit-Install 0 ''
