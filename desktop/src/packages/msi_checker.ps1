$ErrorActionPreference = 'Stop'
# Prints one verdict: "ok", or the name of the first check that failed.
# The package and what it must carry arrive only in the environment.
$check = 'open'
function Invoke-Com($target, $name, $arguments) {
    $target.GetType().InvokeMember($name, [Reflection.BindingFlags]::InvokeMethod, $null, $target, $arguments)
}
function Get-Com($target, $name, $arguments) {
    $target.GetType().InvokeMember($name, [Reflection.BindingFlags]::GetProperty, $null, $target, $arguments)
}
# Every row of one query, each as its column texts; the view is closed even on failure.
function Read-Rows($database, $query, $columns) {
    $rows = New-Object 'System.Collections.Generic.List[string[]]'
    $view = Invoke-Com $database 'OpenView' @($query)
    try {
        [void](Invoke-Com $view 'Execute' $null)
        while ($null -ne ($record = Invoke-Com $view 'Fetch' $null)) {
            $row = New-Object 'string[]' $columns
            for ($i = 0; $i -lt $columns; $i++) { $row[$i] = [string](Get-Com $record 'StringData' @($i + 1)) }
            $rows.Add($row)
        }
    } finally {
        [void](Invoke-Com $view 'Close' $null)
    }
    return ,$rows
}
try {
    $installer = New-Object -ComObject 'WindowsInstaller.Installer'
    $database = Invoke-Com $installer 'OpenDatabase' @($env:SAVOLI_MSI, 0)

    $check = 'identity'
    $properties = New-Object 'System.Collections.Generic.Dictionary[string,string]'
    foreach ($row in (Read-Rows $database 'SELECT `Property`, `Value` FROM `Property`' 2)) { $properties[$row[0]] = $row[1] }
    foreach ($name in 'ProductName', 'ProductVersion', 'UpgradeCode') {
        if (-not $properties.ContainsKey($name)) { throw $check }
    }
    if ($properties['ProductName'] -cne $env:SAVOLI_NAME) { throw $check }
    if ($properties['ProductVersion'] -cne $env:SAVOLI_VERSION) { throw $check }
    if ($properties['UpgradeCode'].Trim('{', '}').ToUpperInvariant() -cne $env:SAVOLI_UPGRADE) { throw $check }

    $check = 'architecture'
    $summary = Get-Com $database 'SummaryInformation' @(0)
    $template = [string](Get-Com $summary 'Property' @(7))
    if ($template.Split(';')[0] -cne 'x64') { throw $check }

    $check = 'actions'
    $listed = Read-Rows $database 'SELECT `Name` FROM `_Tables` WHERE `Name` = ''CustomAction''' 1
    if ($listed.Count -ne 0) {
        if ((Read-Rows $database 'SELECT `Action` FROM `CustomAction`' 1).Count -ne 0) { throw $check }
    }

    $check = 'payload'
    foreach ($row in (Read-Rows $database 'SELECT `Cabinet` FROM `Media`' 1)) {
        if (-not $row[0].StartsWith('#')) { throw $check }
    }

    [Console]::Out.WriteLine('ok')
} catch {
    [Console]::Out.WriteLine($check)
}
