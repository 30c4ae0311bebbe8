// Hands a path or a URL to the desktop's default application, inside the opener's scope.
import { invoke } from './invoke';

export async function openPath(path: string): Promise<void> {
	await invoke('plugin:opener|open_path', { path });
}

export async function openUrl(url: string): Promise<void> {
	await invoke('plugin:opener|open_url', { url });
}
