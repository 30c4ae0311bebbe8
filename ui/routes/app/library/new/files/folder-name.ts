// The name a new folder library gets when the user typed none: the folder's own name.
export function folderLibraryName(path: string): string {
	const segments = path.split(/[/\\]/).filter((segment) => segment !== '');
	return segments.at(-1) ?? 'Local Library';
}
