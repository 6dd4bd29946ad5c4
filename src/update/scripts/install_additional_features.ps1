# Installs the Additional Features pack (vision plugin, ONNX Runtime, detector
# model) into %ProgramData%\Purlo\additional_features.
# Started elevated by helper.exe: -LogFile <path> -ProgressFile <path> -DoneFile <path>.
# Reports "<percent>|<message>" lines in UTF-8; the done line decides the outcome.
#
# The pack archive (.zip) is fetched over https only (TLS 1.2, redirects to
# https only) and must match the SHA-256 served beside it at "<address>.sha256".
# %ProgramData%\Purlo is first given its own protected access list (SYSTEM and
# Administrators full, Users read and execute): the stock ProgramData lets
# every user add files below it, and Purlo loads no DLL from such a folder.
# The archive is unpacked into a staging folder there (entries leaving it
# refused), install-state.json is written, and only then is the staging folder
# swapped in; the old pack stays until that moment.
# The address is a deployment setting; PURLO_ADDITIONAL_FEATURES_URL overrides it.
# This script has been checked with a PowerShell grammar only, never run on Windows.
param(
    [string]$LogFile = '',
    [string]$ProgressFile = '',
    [string]$DoneFile = ''
)

$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2.0

$DefaultUrl = 'https://@PURLO_WEB_HOST@/Purlo/additional_features/purlo-additional-features-windows-x86_64.zip'
# Inheritance off; SYSTEM and Administrators full control, Users read and
# execute, for the folder and all below it. Owner: Administrators.
$PurloAccessList = 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
# Windows PowerShell writes UTF-16 through Out-File and ">": every report
# file goes through this encoding instead (UTF-8, no byte-order mark).
$Utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$Text) {
    if ($LogFile -eq '') { return }
    try {
        $stamp = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ssZ')
        [System.IO.File]::AppendAllText($LogFile, "$stamp $Text`r`n", $Utf8)
    } catch {
    }
}

# The whole file is rewritten each time, through a rename, so a reader never
# sees half a line.
function Write-Whole([string]$Path, [string]$Text) {
    if ($Path -eq '') { return }
    $tmp = "$Path.tmp"
    [System.IO.File]::WriteAllText($tmp, $Text, $Utf8)
    if ([System.IO.File]::Exists($Path)) {
        [System.IO.File]::Replace($tmp, $Path, $null)
    } else {
        [System.IO.File]::Move($tmp, $Path)
    }
}

function Write-ProgressLine([int]$Percent, [string]$Message) {
    Write-Log "[$Percent%] $Message"
    try { Write-Whole $ProgressFile "$Percent|$Message`r`n" } catch { }
}

function Exit-Install([int]$Code, [string]$Message) {
    Write-Log "done: $Code $Message"
    try { Write-Whole $DoneFile "$Code|$Message`r`n" } catch { }
    exit $Code
}

function Get-SystemTool([string]$Name) {
    return Join-Path (Join-Path $env:SystemRoot 'System32') $Name
}

# One word of a command line by the Windows C runtime rule.
function ConvertTo-CommandWord([string]$Word) {
    if ($Word -ne '' -and $Word -notmatch '[\s"]') { return $Word }
    $out = '"'
    $slashes = 0
    foreach ($c in $Word.ToCharArray()) {
        if ($c -eq '\') { $slashes++; continue }
        if ($c -eq '"') { $out += ('\' * ($slashes * 2 + 1)) + '"' }
        else { $out += ('\' * $slashes) + $c }
        $slashes = 0
    }
    return $out + ('\' * ($slashes * 2)) + '"'
}

# Runs a program hidden, its output and errors into the log; its exit code.
function Invoke-Logged([string]$Program, [string[]]$Words) {
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $Program
    $info.Arguments = (@($Words | ForEach-Object { ConvertTo-CommandWord $_ }) -join ' ')
    $info.UseShellExecute = $false
    $info.CreateNoWindow = $true
    $info.RedirectStandardOutput = $true
    $info.RedirectStandardError = $true
    $info.StandardOutputEncoding = $Utf8
    $info.StandardErrorEncoding = $Utf8
    $info.EnvironmentVariables['PYTHONIOENCODING'] = 'utf-8'
    Write-Log "run: $Program $($info.Arguments)"
    $process = [System.Diagnostics.Process]::Start($info)
    $out = $process.StandardOutput.ReadToEndAsync()
    $err = $process.StandardError.ReadToEndAsync()
    $process.WaitForExit()
    Write-Log $out.Result
    Write-Log $err.Result
    return $process.ExitCode
}

# Gives the folder the access list above and makes everything below it take
# only what it inherits from there, owned by Administrators.
function Protect-PurloFolder([string]$Folder) {
    $icacls = Get-SystemTool 'icacls.exe'
    if ((Invoke-Logged $icacls @($Folder, '/setowner', '*S-1-5-32-544', '/T', '/C', '/Q')) -ne 0) {
        throw "Could not make Administrators the owner of $Folder."
    }
    $security = New-Object System.Security.AccessControl.DirectorySecurity
    $security.SetSecurityDescriptorSddlForm($PurloAccessList)
    (Get-Item -LiteralPath $Folder -Force).SetAccessControl($security)
    if (@(Get-ChildItem -LiteralPath $Folder -Force).Count -gt 0) {
        if ((Invoke-Logged $icacls @((Join-Path $Folder '*'), '/reset', '/T', '/C', '/Q')) -ne 0) {
            throw "Could not reset the access lists below $Folder."
        }
    }
}

function Assert-Https([string]$Url) {
    $uri = $null
    if (-not [Uri]::TryCreate($Url, [UriKind]::Absolute, [ref]$uri) -or $uri.Scheme -ne 'https') {
        throw "Only https addresses are allowed: $Url"
    }
    return $uri
}

# Follows up to five redirects itself, each to https only, and copies the
# body into $Sink (a stream).
function Get-Https([string]$Url, [System.IO.Stream]$Sink, [int]$From, [int]$To) {
    $uri = Assert-Https $Url
    for ($hop = 0; $hop -le 5; $hop++) {
        $request = [System.Net.HttpWebRequest]::Create($uri)
        $request.AllowAutoRedirect = $false
        $request.UserAgent = 'Purlo-installer'
        $request.Timeout = 60000
        $request.ReadWriteTimeout = 60000
        try {
            $response = $request.GetResponse()
        } catch {
            # An answer of 400 or more comes as a WebException, inside the
            # wrapper PowerShell puts around a method's exception.
            $web = $_.Exception
            while ($null -ne $web -and -not ($web -is [System.Net.WebException])) {
                $web = $web.InnerException
            }
            if ($null -eq $web -or $null -eq $web.Response) { throw }
            $response = $web.Response
        }
        try {
            $status = [int]$response.StatusCode
            if ($status -ge 300 -and $status -lt 400) {
                $location = $response.Headers['Location']
                if ([string]::IsNullOrEmpty($location)) { throw "A redirect from $uri names no address." }
                $uri = Assert-Https (New-Object System.Uri($uri, $location)).AbsoluteUri
                continue
            }
            if ($status -ne 200) { throw "The server answered $status for $uri." }
            $total = $response.ContentLength
            $body = $response.GetResponseStream()
            $buffer = New-Object byte[] 65536
            $done = 0
            $last = -1
            while (($read = $body.Read($buffer, 0, $buffer.Length)) -gt 0) {
                $Sink.Write($buffer, 0, $read)
                $done += $read
                if ($To -gt $From -and $total -gt 0) {
                    $percent = $From + [int][Math]::Floor(($To - $From) * $done / $total)
                    if ($percent -ne $last) {
                        $last = $percent
                        $mb = '{0:N1}' -f ($done / 1048576.0)
                        Write-ProgressLine $percent "Downloading Additional Features ($mb MB)..."
                    }
                }
            }
            return
        } finally {
            $response.Close()
        }
    }
    throw "Too many redirects for $Url."
}

function Get-PublishedDigest([string]$Url) {
    $memory = New-Object System.IO.MemoryStream
    Get-Https $Url $memory 0 0
    $text = [System.Text.Encoding]::ASCII.GetString($memory.ToArray())
    $words = @($text.Split([char[]]" `t`r`n", [StringSplitOptions]::RemoveEmptyEntries))
    $digest = ''
    if ($words.Count -gt 0) { $digest = $words[0].ToLowerInvariant() }
    if ($digest -notmatch '^[0-9a-f]{64}$') {
        throw 'The published checksum of the pack could not be read.'
    }
    return $digest
}

# Unpacks every entry below $Destination; an entry whose name is absolute,
# holds "..", or lands outside is refused.
function Expand-Pack([string]$Archive, [string]$Destination) {
    Add-Type -AssemblyName System.IO.Compression.FileSystem
    $root = [System.IO.Path]::GetFullPath($Destination).TrimEnd('\') + '\'
    $zip = [System.IO.Compression.ZipFile]::OpenRead($Archive)
    try {
        foreach ($entry in $zip.Entries) {
            $name = $entry.FullName
            if ($name.StartsWith('/') -or $name.StartsWith('\') -or $name.Contains(':')) {
                throw "The pack archive holds an unsafe entry: $name"
            }
            $parts = @($name.Split([char[]]'/\', [StringSplitOptions]::RemoveEmptyEntries) |
                Where-Object { $_ -ne '.' })
            if ($parts -contains '..') {
                throw "The pack archive holds an entry outside the pack: $name"
            }
            if ($parts.Count -eq 0) { continue }
            $target = [System.IO.Path]::GetFullPath($root + ($parts -join '\'))
            if (-not $target.StartsWith($root, [StringComparison]::OrdinalIgnoreCase)) {
                throw "The pack archive holds an entry outside the pack: $name"
            }
            if ($name.EndsWith('/') -or $name.EndsWith('\')) {
                [void][System.IO.Directory]::CreateDirectory($target)
                continue
            }
            [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($target))
            [System.IO.Compression.ZipFileExtensions]::ExtractToFile($entry, $target, $false)
        }
    } finally {
        $zip.Dispose()
    }
}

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
# that starts with one); the version comes from the pack's own file.
function Write-InstallState([string]$Pack, [string]$Digest, [string]$Url) {
    $path = Join-Path $Pack 'install-state.json'
    $version = ''
    if (Test-Path -LiteralPath $path -PathType Leaf) {
        try {
            $packed = [System.IO.File]::ReadAllText($path, $Utf8) | ConvertFrom-Json
            if ($null -ne $packed -and $null -ne $packed.version) {
                $version = ([string]$packed.version).Trim()
            }
        } catch {
        }
        Remove-Item -LiteralPath $path -Force
    }
    $state = [ordered]@{
        version      = $version
        installed_at = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ssZ')
        source       = $Url
        sha256       = $Digest
    }
    [System.IO.File]::WriteAllText($path, ($state | ConvertTo-Json) + "`r`n", $Utf8)
}

function Remove-Folder([string]$Folder) {
    if ($Folder -ne '' -and (Test-Path -LiteralPath $Folder)) {
        Remove-Item -LiteralPath $Folder -Recurse -Force -ErrorAction SilentlyContinue
    }
}

$url = "$env:PURLO_ADDITIONAL_FEATURES_URL".Trim()
if ($url -eq '') { $url = $DefaultUrl }
$programData = $env:ProgramData
if ([string]::IsNullOrEmpty($programData)) { $programData = 'C:\ProgramData' }
$root = Join-Path $programData 'Purlo'
$final = Join-Path $root 'additional_features'
$staging = ''
$download = ''
Write-Log "Installing the Additional Features pack from $url into $final"
Write-ProgressLine 2 'Preparing download...'
try {
    [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12
    [void](Assert-Https $url)
    [void][System.IO.Directory]::CreateDirectory($root)
    Write-ProgressLine 3 'Protecting the Purlo folder...'
    Protect-PurloFolder $root
    $stamp = "$PID-$([DateTime]::UtcNow.Ticks)"
    $download = Join-Path $root ".additional_features.download-$stamp"
    $staging = Join-Path $root ".additional_features.staging-$stamp"
    [void][System.IO.Directory]::CreateDirectory($download)
    [void][System.IO.Directory]::CreateDirectory($staging)
    $digest = Get-PublishedDigest "$url.sha256"
    $archive = Join-Path $download 'pack.zip'
    Write-ProgressLine 5 'Downloading Additional Features...'
    $out = [System.IO.File]::Create($archive)
    try {
        Get-Https $url $out 5 70
    } finally {
        $out.Dispose()
    }
    Write-ProgressLine 72 'Checking the download...'
    $actual = (Get-FileHash -LiteralPath $archive -Algorithm SHA256).Hash.ToLowerInvariant()
    if ($actual -ne $digest) {
        throw 'The downloaded pack does not match its published checksum.'
    }
    Write-ProgressLine 80 'Unpacking...'
    Expand-Pack $archive $staging
    Assert-PackLayout $staging
    Write-InstallState $staging $digest $url
    Write-ProgressLine 95 'Finishing the install...'
    $old = ''
    if (Test-Path -LiteralPath $final) {
        $old = Join-Path $root ".additional_features.old-$stamp"
        Move-Item -LiteralPath $final -Destination $old
    }
    try {
        Move-Item -LiteralPath $staging -Destination $final
    } catch {
        if ($old -ne '') { Move-Item -LiteralPath $old -Destination $final }
        throw
    }
    $staging = ''
    Remove-Folder $old
} catch {
    Remove-Folder $staging
    Remove-Folder $download
    Exit-Install 1 "Additional Features installation failed: $($_.Exception.Message)"
}
Remove-Folder $download
Write-ProgressLine 100 'Additional Features installed.'
Exit-Install 0 ''
