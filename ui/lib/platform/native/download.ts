// Downloads a URL into a file natively, reporting the bytes received so far.
import { Channel } from './channel';
import { invoke } from './invoke';

export interface DownloadProgress {
	/** Bytes received so far. */
	progress: number;
	/** The announced size, 0 when the server announced none. */
	total: number;
}

export async function download(
	url: string,
	path: string,
	onProgress?: (progress: DownloadProgress) => void
): Promise<void> {
	const channel = new Channel<DownloadProgress>(onProgress);
	try {
		await invoke('plugin:download|download', { url, path, onProgress: channel });
	} finally {
		channel.close();
	}
}
