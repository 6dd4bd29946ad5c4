# The part both installer scripts share: report files, logged runs, the
# protected Purlo folder, the https download with its digest, the unpacking
# and the checked moves. Dot-sourced by each script right after its param
# block, so it sees the script's $LogFile, $ProgressFile and $DoneFile.
# This module has been checked with a PowerShell grammar only, never run on Windows.

# Inheritance off; SYSTEM and Administrators full control, Users read and
# execute, for the folder and all below it. Owner: Administrators.
$PurloAccessList = 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
$AdministratorsSid = 'S-1-5-32-544'
$SystemSid = 'S-1-5-18'
# Windows PowerShell writes UTF-16 through Out-File and ">": every report
# file goes through this encoding instead (UTF-8, no byte-order mark).
$Utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$Text) {
    if ($LogFile -eq '') { return }
    try {
        $stamp = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ssZ')
        [System.IO.File]::AppendAllText($LogFile, "$stamp $Text`r`n", $Utf8)
    } catch {
        # The log is the one place to tell; the error stream is the next best.
        [Console]::Error.WriteLine("The install log could not be written: $($_.Exception.Message)")
    }
}

# The whole file is rewritten each time, through a rename, so a reader never
# sees half a line. PowerShell hands $null to a string parameter as "", which
# File.Replace refuses: no backup is asked for with [NullString]::Value.
function Write-Whole([string]$Path, [string]$Text) {
    if ($Path -eq '') { return }
    $tmp = "$Path.tmp"
    [System.IO.File]::WriteAllText($tmp, $Text, $Utf8)
    if ([System.IO.File]::Exists($Path)) {
        [System.IO.File]::Replace($tmp, $Path, [NullString]::Value)
    } else {
        [System.IO.File]::Move($tmp, $Path)
    }
}

function Write-ProgressLine([int]$Percent, [string]$Message) {
    Write-Log "[$Percent%] $Message"
    try {
        Write-Whole $ProgressFile "$Percent|$Message`r`n"
    } catch {
        # Purlo may be reading the file just then; the next line comes soon.
        Write-Log "The progress file could not be written: $($_.Exception.Message)"
    }
}

function Exit-Install([int]$Code, [string]$Message) {
    Write-Log "done: $Code $Message"
    try {
        Write-Whole $DoneFile "$Code|$Message`r`n"
    } catch {
        Write-Log "The done file could not be written: $($_.Exception.Message)"
    }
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

# --- Checked removals and moves: each is confirmed before the next step.

function Test-Entry([string]$Path) {
    return [System.IO.Directory]::Exists($Path) -or [System.IO.File]::Exists($Path)
}

# Removes a file or a folder with all it holds. .NET removes a link or a
# junction itself, never what it points at.
function Remove-Checked([string]$Path) {
    if ($Path -eq '') { return }
    if ([System.IO.Directory]::Exists($Path)) {
        [System.IO.Directory]::Delete($Path, $true)
    } elseif ([System.IO.File]::Exists($Path)) {
        [System.IO.File]::Delete($Path)
    }
    if (Test-Entry $Path) { throw "Could not remove $Path." }
}

# For the clean-up after a failure: the failure itself is what gets reported.
function Remove-Leftover([string]$Path) {
    try {
        Remove-Checked $Path
    } catch {
        Write-Log "Left behind: $($_.Exception.Message)"
    }
}

# Renames $From to $To, which must not exist: a folder already there would
# take $From inside it instead. .NET takes both names as they are (no
# wildcards) and renames a link or a junction itself.
function Move-Checked([string]$From, [string]$To) {
    if (Test-Entry $To) { throw "Could not move $From to $To, which is already there." }
    if ([System.IO.Directory]::Exists($From)) {
        [System.IO.Directory]::Move($From, $To)
    } else {
        [System.IO.File]::Move($From, $To)
    }
    if ((Test-Entry $From) -or -not (Test-Entry $To)) { throw "Could not move $From to $To." }
}

# A folder this run makes and nobody had before it.
function New-FreshFolder([string]$Folder) {
    if (Test-Entry $Folder) { throw "$Folder is already there." }
    [void][System.IO.Directory]::CreateDirectory($Folder)
    if (-not [System.IO.Directory]::Exists($Folder)) { throw "Could not create $Folder." }
}

# --- The protected Purlo folder.

function Test-ReparsePoint([System.IO.FileSystemInfo]$Entry) {
    return ($Entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
}

# True when every entry below $Folder is owned by Administrators or SYSTEM,
# takes its access list only from above (no entries of its own, inheritance
# on) and is no link or junction: what the protected folder alone made.
function Test-ProtectedBelow([string]$Folder) {
    foreach ($entry in ([System.IO.DirectoryInfo]$Folder).GetFileSystemInfos()) {
        if (Test-ReparsePoint $entry) { return $false }
        # An entry whose list the administrators cannot even read is no
        # entry of theirs.
        try {
            $acl = $entry.GetAccessControl()
        } catch {
            Write-Log "The access list of $($entry.FullName) cannot be read: $($_.Exception.Message)"
            return $false
        }
        $owner = $acl.GetOwner([System.Security.Principal.SecurityIdentifier])
        if ($null -eq $owner -or ($owner.Value -ne $AdministratorsSid -and $owner.Value -ne $SystemSid)) {
            return $false
        }
        if ($acl.AreAccessRulesProtected) { return $false }
        $own = $acl.GetAccessRules($true, $false, [System.Security.Principal.SecurityIdentifier])
        if ($own.Count -gt 0) { return $false }
        if ($entry -is [System.IO.DirectoryInfo] -and -not (Test-ProtectedBelow $entry.FullName)) {
            return $false
        }
    }
    return $true
}

# Gives the folder itself, and nothing below it, Administrators as owner and
# the access list above: from then on no other user can add to it.
function Lock-PurloFolder([string]$Folder) {
    $icacls = Get-SystemTool 'icacls.exe'
    if ((Invoke-Logged $icacls @($Folder, '/setowner', "*$AdministratorsSid", '/C', '/Q')) -ne 0) {
        throw "Could not make Administrators the owner of $Folder."
    }
    # The list alone: the owner is icacls's to set, which may take it.
    $security = New-Object System.Security.AccessControl.DirectorySecurity
    $security.SetSecurityDescriptorSddlForm($PurloAccessList,
        [System.Security.AccessControl.AccessControlSections]::Access)
    (Get-Item -LiteralPath $Folder -Force).SetAccessControl($security)
}

# Moves every entry of $Folder into $Aside, a folder beside it that Purlo
# never loads from, each move confirmed.
function Move-Aside([string]$Folder, [string]$Aside) {
    $entries = @(([System.IO.DirectoryInfo]$Folder).GetFileSystemInfos())
    if ($entries.Count -eq 0) { return }
    New-FreshFolder $Aside
    foreach ($entry in $entries) {
        Write-Log "set aside: $($entry.FullName)"
        Move-Checked $entry.FullName (Join-Path $Aside $entry.Name)
    }
}

# Makes %ProgramData%\Purlo a folder only the administrators can change,
# holding only what such a folder made. A stock ProgramData lets every user
# create a folder there and own it, so what is found is kept only when the
# whole tree already has the protected owner and list; otherwise all of it
# is set aside to $Aside (beside the folder, never loaded) and the folder
# starts empty. Nothing found there is run.
function Protect-PurloFolder([string]$Folder, [string]$Aside) {
    $item = Get-Item -LiteralPath $Folder -Force -ErrorAction SilentlyContinue
    # A link or a file in its place is set aside whole.
    if ($null -ne $item -and (-not $item.PSIsContainer -or (Test-ReparsePoint $item))) {
        Write-Log "set aside: $Folder"
        Move-Checked $Folder "$Aside.link"
    }
    [void][System.IO.Directory]::CreateDirectory($Folder)
    Lock-PurloFolder $Folder
    # Looked at again once nobody else can change it.
    if (Test-ReparsePoint (Get-Item -LiteralPath $Folder -Force)) {
        throw "$Folder was replaced by a link while it was being protected."
    }
    if (-not (Test-ProtectedBelow $Folder)) {
        Write-Log "$Folder holds entries other users may have made or changed."
        Move-Aside $Folder $Aside
    }
    if (@(([System.IO.DirectoryInfo]$Folder).GetFileSystemInfos()).Count -gt 0) {
        $icacls = Get-SystemTool 'icacls.exe'
        if ((Invoke-Logged $icacls @((Join-Path $Folder '*'), '/reset', '/T', '/C', '/Q')) -ne 0) {
            throw "Could not reset the access lists below $Folder."
        }
    }
}

# --- Download over https with its published digest.

function Assert-Https([string]$Url) {
    $uri = $null
    if (-not [Uri]::TryCreate($Url, [UriKind]::Absolute, [ref]$uri) -or $uri.Scheme -ne 'https') {
        throw "Only https addresses are allowed: $Url"
    }
    return $uri
}

# Follows up to five redirects itself, each to https only, and copies the
# body into $Sink (a stream), reporting "Downloading $Label (n MB)...".
function Get-Https([string]$Url, [System.IO.Stream]$Sink, [int]$From, [int]$To, [string]$Label) {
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
                        Write-ProgressLine $percent "Downloading $Label ($mb MB)..."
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

function Get-PublishedDigest([string]$Url, [string]$Noun) {
    $memory = New-Object System.IO.MemoryStream
    Get-Https $Url $memory 0 0 $Noun
    $text = [System.Text.Encoding]::ASCII.GetString($memory.ToArray())
    $words = @($text.Split([char[]]" `t`r`n", [StringSplitOptions]::RemoveEmptyEntries))
    $digest = ''
    if ($words.Count -gt 0) { $digest = $words[0].ToLowerInvariant() }
    if ($digest -notmatch '^[0-9a-f]{64}$') {
        throw "The published checksum of the $Noun could not be read."
    }
    return $digest
}

# Fetches $Url into $Archive, a file of a fresh folder, and checks it against
# the SHA-256 published at "$Url.sha256"; the digest. $Label names it in the
# progress lines ("Downloading $Label..."), $Noun in the failures.
function Get-VerifiedArchive([string]$Url, [string]$Archive, [int]$From, [int]$To,
                             [int]$Checking, [string]$Label, [string]$Noun) {
    $digest = Get-PublishedDigest "$Url.sha256" $Noun
    Write-ProgressLine $From "Downloading $Label..."
    $out = [System.IO.File]::Create($Archive)
    try {
        Get-Https $Url $out $From $To $Label
    } finally {
        $out.Dispose()
    }
    Write-ProgressLine $Checking 'Checking the download...'
    $actual = (Get-FileHash -LiteralPath $Archive -Algorithm SHA256).Hash.ToLowerInvariant()
    if ($actual -ne $digest) {
        throw "The downloaded $Noun does not match its published checksum."
    }
    return $digest
}

# Unpacks every entry below $Destination; an entry whose name is absolute,
# holds "..", or lands outside is refused. $What names the archive in the
# messages ("pack", "runtime").
function Expand-Checked([string]$Archive, [string]$Destination, [string]$What) {
    Add-Type -AssemblyName System.IO.Compression.FileSystem
    $root = [System.IO.Path]::GetFullPath($Destination).TrimEnd('\') + '\'
    $zip = [System.IO.Compression.ZipFile]::OpenRead($Archive)
    try {
        foreach ($entry in $zip.Entries) {
            $name = $entry.FullName
            if ($name.StartsWith('/') -or $name.StartsWith('\') -or $name.Contains(':')) {
                throw "The $What archive holds an unsafe entry: $name"
            }
            $parts = @($name.Split([char[]]'/\', [StringSplitOptions]::RemoveEmptyEntries) |
                Where-Object { $_ -ne '.' })
            if ($parts -contains '..') {
                throw "The $What archive holds an entry outside the ${What}: $name"
            }
            if ($parts.Count -eq 0) { continue }
            $target = [System.IO.Path]::GetFullPath($root + ($parts -join '\'))
            if (-not $target.StartsWith($root, [StringComparison]::OrdinalIgnoreCase)) {
                throw "The $What archive holds an entry outside the ${What}: $name"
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

# Puts the checked $Staging in place of $Final: the old one is moved to $Old
# first and comes back if the new one cannot go in; each move is confirmed.
# The old one is then removed; one that cannot be is left under its name,
# which Purlo never loads, and logged.
function Install-Staged([string]$Staging, [string]$Final, [string]$Old) {
    $moved = $false
    if (Test-Entry $Final) {
        Move-Checked $Final $Old
        $moved = $true
    }
    try {
        Move-Checked $Staging $Final
    } catch {
        if ($moved) { Move-Checked $Old $Final }
        throw
    }
    if ($moved) { Remove-Leftover $Old }
}
