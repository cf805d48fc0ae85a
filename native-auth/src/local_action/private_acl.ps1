$ErrorActionPreference = 'Stop'
$path = $env:SAVOLI_ACTION_PRIVATE_PATH
$sidType = [Security.Principal.SecurityIdentifier]
$user = [Security.Principal.WindowsIdentity]::GetCurrent().User
$full = [Security.AccessControl.FileSystemRights]::FullControl
$allow = [Security.AccessControl.AccessControlType]::Allow
$item = Get-Item -LiteralPath $path -Force
if ($item.Attributes -band [IO.FileAttributes]::ReparsePoint) { exit 2 }
$acl = Get-Acl -LiteralPath $path
if ($acl.GetOwner($sidType) -ne $user) { exit 3 }
if ($env:SAVOLI_ACTION_PRIVATE_PREPARE -eq '1') {
    if ($item.PSIsContainer) {
        $fresh = New-Object Security.AccessControl.DirectorySecurity
        $inherit = [Security.AccessControl.InheritanceFlags]'ContainerInherit, ObjectInherit'
        $rule = New-Object Security.AccessControl.FileSystemAccessRule($user, $full, $inherit, [Security.AccessControl.PropagationFlags]::None, $allow)
    } else {
        $fresh = New-Object Security.AccessControl.FileSecurity
        $rule = New-Object Security.AccessControl.FileSystemAccessRule($user, $full, $allow)
    }
    $fresh.SetOwner($user)
    $fresh.SetAccessRuleProtection($true, $false)
    $fresh.AddAccessRule($rule)
    # The item's own call writes only the parts set here, owner and access
    # rules; the cmdlet would write the audit part too, which needs a privilege.
    $item.SetAccessControl($fresh)
    $acl = Get-Acl -LiteralPath $path
}
if (-not $acl.AreAccessRulesProtected) { exit 4 }
if ($acl.GetOwner($sidType) -ne $user) { exit 5 }
$found = $false
foreach ($entry in $acl.GetAccessRules($true, $true, $sidType)) {
    if ($entry.IdentityReference -ne $user) { exit 6 }
    if ($entry.AccessControlType -ne $allow) { exit 7 }
    if (($entry.FileSystemRights -band $full) -eq $full) { $found = $true }
}
if (-not $found) { exit 8 }
[Console]::Out.Write('ok')
exit 0
