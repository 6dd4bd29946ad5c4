# The part both installer scripts share: report files, isolated Python runs,
# the protected Purlo folder, the https download checked
# against the digest built into the script, the unpacking and the checked
# moves. Dot-sourced by each script right after its param block, so it sees
# the script's $LogFile, $ProgressFile and $DoneFile.
# This module has been checked with a PowerShell grammar only, never run on Windows.

# Inheritance off; SYSTEM and Administrators full control, Users read and
# execute, for the folder and all below it. Owner: Administrators.
$PurloAccessList = 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
$AdministratorsSid = 'S-1-5-32-544'
$SystemSid = 'S-1-5-18'
# Windows PowerShell writes UTF-16 through Out-File and ">": every report
# file goes through this encoding instead (UTF-8, no byte-order mark).
$Utf8 = New-Object System.Text.UTF8Encoding($false)

# Add-Type compiles through files in the temporary folder, and the invoking
# user's own processes may change what lies in theirs: the system's is used,
# where no other user can change what an administrator writes.
$env:TMP = Join-Path ([Environment]::GetFolderPath('Windows')) 'Temp'
$env:TEMP = $env:TMP
# What .NET Framework does not offer: opening an entry itself rather than what
# a link or junction names, its number of names, and a rename that replaces.
Add-Type -Namespace Purlo -Name Native -MemberDefinition @'
[StructLayout(LayoutKind.Sequential)]
public struct FileInformation {
    public uint Attributes;
    public uint CreatedLow, CreatedHigh, AccessedLow, AccessedHigh, WrittenLow, WrittenHigh;
    public uint VolumeSerialNumber, SizeHigh, SizeLow, Links, IndexHigh, IndexLow;
}
[DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
public static extern Microsoft.Win32.SafeHandles.SafeFileHandle CreateFile(string name,
    uint access, uint share, IntPtr security, uint disposition, uint flags, IntPtr template);
[DllImport("kernel32.dll", SetLastError = true)]
public static extern bool GetFileInformationByHandle(
    Microsoft.Win32.SafeHandles.SafeFileHandle file, out FileInformation information);
[DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
public static extern bool MoveFileEx(string from, string to, uint flags);
'@
$FileReadAttributes = 0x80
$GenericWrite = 0x40000000
$ShareReadWrite = 3
$ShareAll = 7
$OpenExisting = 3
$OpenAlways = 4
# FILE_FLAG_OPEN_REPARSE_POINT (the link itself) and FILE_FLAG_BACKUP_SEMANTICS
# (folders too).
$OpenItself = 0x02200000
$DirectoryFlag = 0x10
$ReparsePointFlag = 0x400

function Get-Win32Message([int]$Code) {
    return (New-Object System.ComponentModel.Win32Exception($Code)).Message
}

# A handle on the entry $Path itself, never on what a link names; $null when
# nothing is there. Opened without delete sharing ($Share 3), the entry can be
# neither renamed nor removed, so not swapped for a link, while it is held.
function Open-Itself([string]$Path, [uint32]$Access, [uint32]$Share, [uint32]$Disposition) {
    $handle = [Purlo.Native]::CreateFile($Path, $Access, $Share, [IntPtr]::Zero, $Disposition,
        $OpenItself, [IntPtr]::Zero)
    if (-not $handle.IsInvalid) { return $handle }
    $code = [System.Runtime.InteropServices.Marshal]::GetLastWin32Error()
    $handle.Dispose()
    if ($code -eq 2 -or $code -eq 3) { return $null }
    throw "$Path could not be opened: $(Get-Win32Message $code)"
}

function Get-HandleInformation([Microsoft.Win32.SafeHandles.SafeFileHandle]$Handle, [string]$Path) {
    $information = New-Object Purlo.Native+FileInformation
    if (-not [Purlo.Native]::GetFileInformationByHandle($Handle, [ref]$information)) {
        $code = [System.Runtime.InteropServices.Marshal]::GetLastWin32Error()
        throw "$Path could not be looked at: $(Get-Win32Message $code)"
    }
    return $information
}

# The entry's own attributes and number of names; $null once it is gone.
function Get-EntryInformation([string]$Path) {
    $handle = Open-Itself $Path $FileReadAttributes $ShareAll $OpenExisting
    if ($null -eq $handle) { return $null }
    try {
        return Get-HandleInformation $handle $Path
    } finally {
        $handle.Dispose()
    }
}

# A planted entry: a link or junction, or a file with a second name (a hard
# link to a file of somebody else's choosing).
function Test-PlantedEntry($Information) {
    if (($Information.Attributes -band $ReparsePointFlag) -ne 0) { return $true }
    return ($Information.Attributes -band $DirectoryFlag) -eq 0 -and $Information.Links -ne 1
}

# Opens $Path itself as a folder ($Folder) or a file and refuses a planted one,
# checked on the opened handle, so nothing can be swapped in after the check.
function Open-Checked([string]$Path, [uint32]$Access, [uint32]$Share, [uint32]$Disposition,
                      [bool]$Folder) {
    $handle = Open-Itself $Path $Access $Share $Disposition
    if ($null -eq $handle) { throw "$Path is not there." }
    try {
        $information = Get-HandleInformation $handle $Path
        if (Test-PlantedEntry $information) { throw "$Path is a link or has more than one name." }
        if ((($information.Attributes -band $DirectoryFlag) -ne 0) -ne $Folder) {
            throw "$Path is not the kind of entry it should be."
        }
    } catch {
        $handle.Dispose()
        throw
    }
    return $handle
}

# Writes $Text at the end of the report file $Path, or as its whole content.
# helper.exe gives the elevated run paths in a folder only administrators can
# change; started otherwise, a junction or a link in a folder of the invoking
# user would turn the write into one into any file: the folder
# and the file are each opened themselves and refused when either is a link
# (or the file has a second name), and the folder is held, unrenamable, while
# the file is opened and written.
function Write-ReportFile([string]$Path, [string]$Text, [bool]$Append) {
    $folder = Open-Checked ([System.IO.Path]::GetDirectoryName($Path)) $FileReadAttributes `
        $ShareReadWrite $OpenExisting $true
    try {
        $file = Open-Checked $Path $GenericWrite $ShareAll $OpenAlways $false
        try {
            $stream = New-Object System.IO.FileStream($file, [System.IO.FileAccess]::Write)
        } catch {
            $file.Dispose()
            throw
        }
        try {
            if ($Append) {
                [void]$stream.Seek(0, [System.IO.SeekOrigin]::End)
            } else {
                $stream.SetLength(0)
            }
            $bytes = $Utf8.GetBytes($Text)
            $stream.Write($bytes, 0, $bytes.Length)
        } finally {
            $stream.Dispose()
        }
    } finally {
        $folder.Dispose()
    }
}

function Write-Log([string]$Text) {
    if ($LogFile -eq '') { return }
    try {
        $stamp = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ssZ')
        Write-ReportFile $LogFile "$stamp $Text`r`n" $true
    } catch {
        # The log is the one place to tell; the error stream is the next best.
        [Console]::Error.WriteLine("The install log could not be written: $($_.Exception.Message)")
    }
}

# The whole file is rewritten each time, through a rename inside the held
# folder, so a reader never sees half a line; the rename replaces a link in
# the file's place, never what it names.
function Write-Whole([string]$Path, [string]$Text) {
    if ($Path -eq '') { return }
    $tmp = "$Path.tmp"
    $folder = Open-Checked ([System.IO.Path]::GetDirectoryName($Path)) $FileReadAttributes `
        $ShareReadWrite $OpenExisting $true
    try {
        Write-ReportFile $tmp $Text $false
        # MOVEFILE_REPLACE_EXISTING
        if (-not [Purlo.Native]::MoveFileEx($tmp, $Path, 1)) {
            $code = [System.Runtime.InteropServices.Marshal]::GetLastWin32Error()
            throw "$tmp could not be renamed to ${Path}: $(Get-Win32Message $code)"
        }
    } finally {
        $folder.Dispose()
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

# Runs a Python this run fetched and checked, hidden, its output and errors
# into the log; its exit code. Nothing of the caller's world reaches it: -I
# (no PYTHON* variable read, no user site folder, neither the working nor the
# script folder on the module path), an environment made here and nothing
# inherited (no proxy, no certificate bundle, no PIP_* or PYTHON* variable;
# PATH is the runtime, its Scripts folder and the system folder), pip's
# configuration files shut off (it reads %ProgramData%\pip\pip.ini, which any
# user may create, unless told the null device), and its working, temporary
# and profile folders $WorkFolder inside the protected Purlo folder. Ended
# after $Minutes.
function Invoke-Python([string]$Python, [string[]]$Words, [string]$WorkFolder, [int]$Minutes) {
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $Python
    $info.Arguments = (@(@('-I', '-X', 'utf8') + $Words | ForEach-Object { ConvertTo-CommandWord $_ }) -join ' ')
    $info.WorkingDirectory = $WorkFolder
    $info.UseShellExecute = $false
    $info.CreateNoWindow = $true
    $info.RedirectStandardOutput = $true
    $info.RedirectStandardError = $true
    $info.StandardOutputEncoding = $Utf8
    $info.StandardErrorEncoding = $Utf8
    $environment = $info.EnvironmentVariables
    $environment.Clear()
    $windows = [Environment]::GetFolderPath('Windows')
    $system = [Environment]::SystemDirectory
    $folder = [System.IO.Path]::GetDirectoryName($Python)
    $environment['SystemRoot'] = $windows
    $environment['windir'] = $windows
    $environment['SystemDrive'] = [System.IO.Path]::GetPathRoot($windows).TrimEnd('\')
    $environment['PATHEXT'] = '.COM;.EXE;.BAT;.CMD'
    $environment['NUMBER_OF_PROCESSORS'] = [string][Environment]::ProcessorCount
    $environment['PROCESSOR_ARCHITECTURE'] = 'AMD64'
    $environment['PATH'] = "$folder;$(Join-Path $folder 'Scripts');$system"
    $environment['PIP_CONFIG_FILE'] = 'nul'
    foreach ($name in @('TEMP', 'TMP', 'USERPROFILE', 'APPDATA', 'LOCALAPPDATA')) {
        $environment[$name] = $WorkFolder
    }
    Write-Log "run: $Python $($info.Arguments)"
    $process = [System.Diagnostics.Process]::Start($info)
    $out = $process.StandardOutput.ReadToEndAsync()
    $err = $process.StandardError.ReadToEndAsync()
    if (-not $process.WaitForExit($Minutes * 60000)) {
        $process.Kill()
        [void]$process.WaitForExit(30000)
        Write-Log $out.Result
        Write-Log $err.Result
        throw "$Python did not finish within $Minutes minutes."
    }
    Write-Log $out.Result
    Write-Log $err.Result
    return $process.ExitCode
}

# --- One install at a time on the whole machine, speech or pack: the
# elevated helper that starts this script holds the install lock (a mutex in
# a private namespace that only administrators can make or open) until this
# script and everything it started have ended.

# A name no other run and no other user can have used before.
function New-RunStamp() {
    return [DateTime]::UtcNow.ToString('yyyyMMddTHHmmssfff') + '-' +
        [Guid]::NewGuid().ToString('N').Substring(0, 12)
}

# Refused before anything is fetched rather than failing half way.
function Assert-FreeSpace([string]$Folder, [long]$Bytes, [string]$Noun) {
    $drive = New-Object System.IO.DriveInfo([System.IO.Path]::GetPathRoot($Folder))
    if ($drive.AvailableFreeSpace -lt $Bytes) {
        $need = '{0:N1}' -f ($Bytes / 1073741824.0)
        $free = '{0:N1}' -f ($drive.AvailableFreeSpace / 1073741824.0)
        throw "Installing $Noun needs about $need GB of free space on $($drive.Name); $free GB are free."
    }
}

# --- Checked removals and moves: each is confirmed before the next step.

# Anything under that name, a link whose target is gone too: .NET's Exists
# follows links, the attributes are the entry's own.
function Test-Entry([string]$Path) {
    try {
        [void][System.IO.File]::GetAttributes($Path)
        return $true
    } catch [System.IO.FileNotFoundException] {
        return $false
    } catch [System.IO.DirectoryNotFoundException] {
        return $false
    }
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
# take $From inside it instead, and the rename itself fails when the name is
# taken in the meantime. Both names are taken as they are (no wildcards), and
# a link or a junction, one whose target is gone too, is renamed itself.
function Move-Checked([string]$From, [string]$To) {
    if (Test-Entry $To) { throw "Could not move $From to $To, which is already there." }
    if (-not [Purlo.Native]::MoveFileEx($From, $To, 0)) {
        $code = [System.Runtime.InteropServices.Marshal]::GetLastWin32Error()
        throw "Could not move $From to ${To}: $(Get-Win32Message $code)"
    }
    if ((Test-Entry $From) -or -not (Test-Entry $To)) { throw "Could not move $From to $To." }
}

# A folder this run makes inside the protected Purlo folder, where nobody
# else can make one, so it inherits the protected list.
function New-FreshFolder([string]$Folder) {
    if (Test-Entry $Folder) { throw "$Folder is already there." }
    [void][System.IO.Directory]::CreateDirectory($Folder)
    if (-not [System.IO.Directory]::Exists($Folder)) { throw "Could not create $Folder." }
}

# --- The protected Purlo folder. Nothing is applied by path to a folder this
# run did not make: a folder another user made can be held open with the
# right to change its list, turned into a junction between a check and a
# change, or made to refuse administrators. Only a folder that carries the
# protected owner and list already, which no other user can give it, is kept.

function New-PurloSecurity() {
    $security = New-Object System.Security.AccessControl.DirectorySecurity
    $security.SetSecurityDescriptorSddlForm($PurloAccessList)
    return $security
}

# One text per access rule, sorted, to compare two lists by.
function Get-RuleTexts([System.Security.AccessControl.FileSystemSecurity]$Security) {
    $rules = $Security.GetAccessRules($true, $true, [System.Security.Principal.SecurityIdentifier])
    return @($rules | ForEach-Object {
        '{0}|{1}|{2}|{3}|{4}|{5}' -f $_.IdentityReference.Value, [int]$_.FileSystemRights,
            [int]$_.InheritanceFlags, [int]$_.PropagationFlags, [int]$_.AccessControlType,
            $_.IsInherited
    } | Sort-Object)
}

function Test-OwnedByAdministrators([System.Security.AccessControl.FileSystemSecurity]$Security) {
    $owner = $Security.GetOwner([System.Security.Principal.SecurityIdentifier])
    return $null -ne $owner -and ($owner.Value -eq $AdministratorsSid -or $owner.Value -eq $SystemSid)
}

# True only for a real folder (no link or junction) that Administrators or
# SYSTEM own and that carries exactly the protected list, nothing inherited.
# It is held open without delete sharing while it is judged, so what is
# judged is what stands under the name.
function Test-PurloFolderProtected([string]$Folder) {
    try {
        $handle = Open-Itself $Folder $FileReadAttributes $ShareReadWrite $OpenExisting
    } catch {
        Write-Log $_.Exception.Message
        return $false
    }
    if ($null -eq $handle) { return $false }
    try {
        $information = Get-HandleInformation $handle $Folder
        if ((Test-PlantedEntry $information) -or ($information.Attributes -band $DirectoryFlag) -eq 0) {
            return $false
        }
        try {
            $acl = [System.IO.Directory]::GetAccessControl($Folder)
        } catch {
            Write-Log "The access list of $Folder cannot be read: $($_.Exception.Message)"
            return $false
        }
        if (-not (Test-OwnedByAdministrators $acl) -or -not $acl.AreAccessRulesProtected) {
            return $false
        }
        $found = (Get-RuleTexts $acl) -join ';'
        return $found -eq ((Get-RuleTexts (New-PurloSecurity)) -join ';')
    } finally {
        $handle.Dispose()
    }
}

# True for an entry that only the protected folder can have made: owned by
# Administrators or SYSTEM, its access list only from above (no entries of
# its own, inheritance on), no link or junction, no file with a second name,
# and the same for all below it. $null once it is gone: an entry that
# vanishes while it is looked at (a temporary file) is gone, not untrusted.
function Test-ProtectedEntry([System.IO.FileSystemInfo]$Entry) {
    $information = Get-EntryInformation $Entry.FullName
    if ($null -eq $information) { return $null }
    if (Test-PlantedEntry $information) { return $false }
    # An entry whose list the administrators cannot even read is no entry
    # of theirs.
    try {
        $acl = $Entry.GetAccessControl()
    } catch {
        if (-not (Test-Entry $Entry.FullName)) { return $null }
        Write-Log "The access list of $($Entry.FullName) cannot be read: $($_.Exception.Message)"
        return $false
    }
    if (-not (Test-OwnedByAdministrators $acl)) { return $false }
    if ($acl.AreAccessRulesProtected) { return $false }
    $own = $acl.GetAccessRules($true, $false, [System.Security.Principal.SecurityIdentifier])
    if ($own.Count -gt 0) { return $false }
    if ($Entry -is [System.IO.DirectoryInfo]) { return Test-ProtectedBelow $Entry.FullName }
    return $true
}

function Test-ProtectedBelow([string]$Folder) {
    foreach ($entry in ([System.IO.DirectoryInfo]$Folder).GetFileSystemInfos()) {
        if ((Test-ProtectedEntry $entry) -eq $false) { return $false }
    }
    return $true
}

# Makes $Folder anew: created under a name nobody can guess with the
# protected owner and list given at creation, so no other user ever holds it
# or changes it, then renamed to $Folder, which fails when the name was taken
# in the meantime.
function New-PurloFolder([string]$Folder) {
    $fresh = Join-Path ([System.IO.Path]::GetDirectoryName($Folder)) "Purlo.new-$(New-RunStamp)"
    if (Test-Entry $fresh) { throw "$fresh is already there." }
    [void][System.IO.Directory]::CreateDirectory($fresh, (New-PurloSecurity))
    if (-not (Test-PurloFolderProtected $fresh)) {
        throw "$fresh did not get the protected access list."
    }
    Move-Checked $fresh $Folder
}

# Makes %ProgramData%\Purlo a folder only the administrators can change,
# holding only what such a folder made. A stock ProgramData lets every user
# create a folder there and own it. Unless the Purlo found there is a real
# folder with the protected owner and list, it is renamed aside whole to
# $Aside (beside it, never loaded) and made anew. In a kept one, each entry
# that holds anything other users made is set aside into $Aside. Nothing
# found there is run.
function Protect-PurloFolder([string]$Folder, [string]$Aside) {
    if ((Test-Entry $Folder) -and -not (Test-PurloFolderProtected $Folder)) {
        Write-Log "set aside: $Folder, which other users may have made or changed."
        Move-Checked $Folder $Aside
    }
    if (-not (Test-Entry $Folder)) {
        New-PurloFolder $Folder
    }
    # Looked at again: what stands under the name now must be the protected
    # folder, made by this run or by an administrator before it.
    if (-not (Test-PurloFolderProtected $Folder)) {
        throw "$Folder was replaced while it was being protected."
    }
    foreach ($entry in @(([System.IO.DirectoryInfo]$Folder).GetFileSystemInfos())) {
        if ((Test-ProtectedEntry $entry) -eq $false) {
            if (-not (Test-Entry $Aside)) { New-FreshFolder $Aside }
            Write-Log "set aside: $($entry.FullName)"
            Move-Checked $entry.FullName (Join-Path $Aside $entry.Name)
        }
    }
}

# What killed runs of this install left in the protected folder: their
# download, staging, work and trash folders (".$Name.*") go. A runtime or
# pack a run had moved aside (".$Name.old-<stamp>") comes back in place of
# what that run left half installed, but only when the run never passed its
# check: one that did marked it with ".$Name.passed-<stamp>" first, and its
# old copy is only removed. Only while this run holds the install lock, so
# no other run's folders are among them.
function Clear-Leftovers([string]$Root, [string]$Name) {
    $final = Join-Path $Root $Name
    $entries = @(([System.IO.DirectoryInfo]$Root).GetFileSystemInfos(".$Name.*"))
    $passed = @($entries | Where-Object { $_.Name.StartsWith(".$Name.passed-") } |
        ForEach-Object { $_.Name.Substring(".$Name.passed-".Length) })
    $olds = @()
    foreach ($entry in $entries) {
        if ($entry.Name.StartsWith(".$Name.passed-")) { continue }
        if ($entry.Name.StartsWith(".$Name.old-") -and
            $passed -notcontains $entry.Name.Substring(".$Name.old-".Length)) {
            $olds += $entry.FullName
        } else {
            Write-Log "Removing what an earlier run left: $($entry.FullName)"
            Remove-Leftover $entry.FullName
        }
    }
    # A mark goes once the copy it marks is gone.
    foreach ($stamp in $passed) {
        if (-not (Test-Entry (Join-Path $Root ".$Name.old-$stamp"))) {
            Remove-Leftover (Join-Path $Root ".$Name.passed-$stamp")
        }
    }
    if ($olds.Count -eq 0) { return }
    # The stamps sort by time: the latest is the one that worked last.
    $olds = @($olds | Sort-Object)
    $latest = $olds[$olds.Count - 1]
    Write-Log "An earlier run was stopped while $latest waited: it is put back."
    Remove-Checked $final
    Move-Checked $latest $final
    foreach ($old in $olds) {
        if ($old -ne $latest) { Remove-Leftover $old }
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

# Fetches $Url into $Archive, a file of a fresh folder, and checks it against
# $Expected, the SHA-256 built into the script when Purlo was built: the
# archive is the one this Purlo knows, whichever address served it. $Label
# names it in the progress lines ("Downloading $Label..."), $Noun in the
# failures.
function Get-VerifiedArchive([string]$Url, [string]$Archive, [string]$Expected, [int]$From,
                             [int]$To, [int]$Checking, [string]$Label, [string]$Noun) {
    $digest = $Expected.ToLowerInvariant()
    if ($digest -notmatch '^[0-9a-f]{64}$') {
        throw "This Purlo was built without the checksum of the $Noun, so no download can be checked."
    }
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
        throw "The downloaded $Noun is not the one this Purlo knows (its checksum differs)."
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

# Puts the checked $Staging in place of $Final and, when given, runs $Check
# on it there (a Python's launchers name the folder they are installed in, so
# the speech packages go in under the final name). The old one waits under
# $Old (".<name>.old-<stamp>") until $Check has passed and comes back on any
# failure, the new one taken out first; each move is confirmed. Whatever is
# removed is first renamed to ".<name>.trash-<stamp>", a name the clean-up
# only deletes, so a run killed while removing it leaves nothing that could
# be put back. Once $Check has passed, ".<name>.passed-<stamp>" marks the old
# copy as one that must never come back, before it is touched.
function Install-Staged([string]$Staging, [string]$Final, [string]$Old, [scriptblock]$Check) {
    $Passed = $Old -replace '\.old-([^\\]+)$', '.passed-$1'
    $Trash = $Old -replace '\.old-([^\\]+)$', '.trash-$1'
    $moved = $false
    $placed = $false
    if (Test-Entry $Final) {
        Move-Checked $Final $Old
        $moved = $true
    }
    try {
        Move-Checked $Staging $Final
        $placed = $true
        if ($null -ne $Check) { & $Check }
    } catch {
        $failure = $_
        if ($placed) { Remove-Renamed $Final $Trash }
        if ($moved) {
            try {
                Move-Checked $Old $Final
            } catch {
                # The next run puts it back (Clear-Leftovers).
                Write-Log "The old one stays under ${Old}: $($_.Exception.Message)"
            }
        }
        throw $failure
    }
    if ($moved) {
        New-FreshFolder $Passed
        Remove-Renamed $Old $Trash
        if (-not (Test-Entry $Old)) { Remove-Leftover $Passed }
    }
}

# Renames $Path to $Trash, then removes it; when the rename fails (a file in
# it held open), it is removed where it is. A failure is logged: the next
# run's clean-up takes what is left.
function Remove-Renamed([string]$Path, [string]$Trash) {
    try {
        Move-Checked $Path $Trash
        Remove-Leftover $Trash
    } catch {
        Write-Log "Could not rename $Path before removing it: $($_.Exception.Message)"
        Remove-Leftover $Path
    }
}
